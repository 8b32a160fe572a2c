#include "QuarryCore/Time/LocalCalendar.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>

#include "QuarryCore/Text/UnicodeOnDemand.h"
#include "QuarryCore/Time/CurrentTimeZone.h"

namespace quarry {

namespace {

struct CalendarCloser {
    const unicode::CalendarFunctions* icu;
    void operator()(unicode::Calendar* calendar) const { icu->close(calendar); }
};
using CalendarHandle = std::unique_ptr<unicode::Calendar, CalendarCloser>;

CalendarHandle openCalendar(const unicode::CalendarFunctions& icu, std::u16string_view zone) {
    unicode::ErrorCode status = 0;
    CalendarHandle calendar(icu.open(zone.data(), static_cast<std::int32_t>(zone.size()), "",
                                     unicode::gregorianCalendar, &status),
                            CalendarCloser{&icu});
    if (unicode::failed(status)) return nullptr;
    return calendar;
}

std::u16string zoneOf(const unicode::CalendarFunctions& icu, const unicode::Calendar* calendar) {
    std::u16string id(64, u'\0');
    unicode::ErrorCode status = 0;
    const std::int32_t length =
        icu.timeZoneID(calendar, id.data(), static_cast<std::int32_t>(id.size()), &status);
    if (unicode::failed(status)) return {};
    id.resize(static_cast<std::size_t>(length));
    return id;
}

// A calendar in the host's zone as ICU detects it. Where ICU finds no zone of the host's name,
// or a three- or four-letter name whose zone disagrees with the C library's standard offset, it
// keeps the name with that fixed offset; a calendar opened by the name alone would lose the
// offset, so such a zone is opened as the fixed offset it stands for.
CalendarHandle hostCalendar(const unicode::CalendarFunctions& icu) {
    const auto host = unicode::hostTimeZone();
    if (!host) return nullptr;
    auto calendar = openCalendar(icu, *host);
    if (!calendar) return nullptr;
    ::tzset();
    // Milliseconds east of UTC; the C library keeps seconds west.
    const long standardOffset = -::timezone * 1000;
    const bool unplaced = zoneOf(icu, calendar.get()) == u"Etc/Unknown" && *host != u"Etc/Unknown";
    unicode::ErrorCode status = 0;
    const bool disagrees =
        host->size() >= 3 && host->size() <= 4 &&
        icu.get(calendar.get(), unicode::zoneOffsetField, &status) != standardOffset &&
        !unicode::failed(status);
    if (!unplaced && !disagrees) return calendar;
    const long seconds = std::labs(standardOffset / 1000);
    char fixed[32];
    std::snprintf(fixed, sizeof fixed, "GMT%c%02ld:%02ld:%02ld", standardOffset < 0 ? '-' : '+',
                  seconds / 3600, seconds / 60 % 60, seconds % 60);
    std::u16string id(fixed, fixed + std::char_traits<char>::length(fixed));
    return openCalendar(icu, id);
}

// A calendar in the zone the environment names now (TZ is read on every call, not cached).
CalendarHandle calendarAt(Timestamp at) {
    const auto& icu = unicode::calendar();
    auto calendar = hostCalendar(icu);
    if (!calendar) return nullptr;
    unicode::ErrorCode status = 0;
    icu.setMillis(calendar.get(), static_cast<double>(at.microsecondsSince1970()) / 1000.0,
                  &status);
    if (unicode::failed(status)) return nullptr;
    return calendar;
}

std::optional<Timestamp> timeOf(const unicode::Calendar* calendar, std::int64_t subMillisecond) {
    unicode::ErrorCode status = 0;
    const double ms = unicode::calendar().getMillis(calendar, &status);
    if (unicode::failed(status)) return std::nullopt;
    return Timestamp::fromMicroseconds(static_cast<std::int64_t>(std::llround(ms)) * 1000 +
                                       subMillisecond);
}

} // namespace

Timestamp LocalCalendar::startOfDay(Timestamp at) {
    auto calendar = calendarAt(at);
    if (!calendar) return at;
    const auto& icu = unicode::calendar();
    icu.set(calendar.get(), unicode::hourOfDayField, 0);
    icu.set(calendar.get(), unicode::minuteField, 0);
    icu.set(calendar.get(), unicode::secondField, 0);
    icu.set(calendar.get(), unicode::millisecondField, 0);
    return timeOf(calendar.get(), 0).value_or(at);
}

std::optional<Timestamp> LocalCalendar::addingDays(Timestamp at, int days) {
    auto calendar = calendarAt(at);
    if (!calendar) return std::nullopt;
    unicode::ErrorCode status = 0;
    unicode::calendar().add(calendar.get(), unicode::dateField, days, &status);
    if (unicode::failed(status)) return std::nullopt;
    std::int64_t sub = at.microsecondsSince1970() % 1000;
    if (sub < 0) sub += 1000;
    return timeOf(calendar.get(), sub);
}

bool LocalCalendar::isSameDay(Timestamp a, Timestamp b) {
    return startOfDay(a) == startOfDay(b);
}

std::string LocalCalendar::currentZoneIdentifier() {
    return currentTimeZoneIdentifier();
}

} // namespace quarry
