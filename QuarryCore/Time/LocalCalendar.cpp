#include "QuarryCore/Time/LocalCalendar.h"

#include <cmath>
#include <memory>

#include <unicode/gregocal.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

namespace quarry {

namespace {

// A calendar in the zone the environment names now (TZ is read on every call, not cached).
std::unique_ptr<icu::Calendar> calendarAt(Timestamp at) {
    UErrorCode status = U_ZERO_ERROR;
    auto calendar =
        std::make_unique<icu::GregorianCalendar>(icu::TimeZone::detectHostTimeZone(), status);
    if (U_FAILURE(status)) return nullptr;
    calendar->setTime(static_cast<UDate>(at.microsecondsSince1970()) / 1000.0, status);
    if (U_FAILURE(status)) return nullptr;
    return calendar;
}

std::optional<Timestamp> timeOf(icu::Calendar& calendar, std::int64_t subMillisecond) {
    UErrorCode status = U_ZERO_ERROR;
    UDate ms = calendar.getTime(status);
    if (U_FAILURE(status)) return std::nullopt;
    return Timestamp::fromMicroseconds(static_cast<std::int64_t>(std::llround(ms)) * 1000 +
                                       subMillisecond);
}

} // namespace

Timestamp LocalCalendar::startOfDay(Timestamp at) {
    auto calendar = calendarAt(at);
    if (!calendar) return at;
    calendar->set(UCAL_HOUR_OF_DAY, 0);
    calendar->set(UCAL_MINUTE, 0);
    calendar->set(UCAL_SECOND, 0);
    calendar->set(UCAL_MILLISECOND, 0);
    return timeOf(*calendar, 0).value_or(at);
}

std::optional<Timestamp> LocalCalendar::addingDays(Timestamp at, int days) {
    auto calendar = calendarAt(at);
    if (!calendar) return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    calendar->add(UCAL_DATE, days, status);
    if (U_FAILURE(status)) return std::nullopt;
    std::int64_t sub = at.microsecondsSince1970() % 1000;
    if (sub < 0) sub += 1000;
    return timeOf(*calendar, sub);
}

bool LocalCalendar::isSameDay(Timestamp a, Timestamp b) {
    return startOfDay(a) == startOfDay(b);
}

std::string LocalCalendar::currentZoneIdentifier() {
    std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::detectHostTimeZone());
    icu::UnicodeString id;
    if (zone) zone->getID(id);
    std::string out;
    id.toUTF8String(out);
    if (out.empty() || out == "Etc/Unknown") return "UTC";
    return out;
}

} // namespace quarry
