/*
 * Answers day questions by opening a new ICU calendar for each call, set to the zone and the
 * instant, changing its fields and reading the time back. The zone's name lives in a block that
 * copies share: fixed at construction for a named zone, filled by the first question for the
 * system's. An ICU error status becomes a fallback value: startOfDay gives back its argument,
 * addingDays gives none.
 */
#include "QuarryCore/Time/LocalCalendar.h"

#include <cmath>
#include <memory>
#include <mutex>
#include <string_view>
#include <utility>

#include "QuarryCore/Environment/QuarryEnvironment.h"
#include "QuarryCore/Text/UnicodeOnDemand.h"
#include "QuarryCore/Time/CurrentTimeZone.h"

namespace quarry {

namespace {

struct CalendarCloser {
    const unicode::CalendarFunctions* icu;
    void operator()(unicode::Calendar* calendar) const { icu->close(calendar); }
};
using CalendarHandle = std::unique_ptr<unicode::Calendar, CalendarCloser>;

// A calendar in the zone, at the instant. ICU gives a zone it does not know as its unknown zone,
// which keeps UTC's offset.
CalendarHandle calendarAt(const std::string& zone, Timestamp at) {
    const auto& icu = unicode::calendar();
    const std::u16string id = unicode::utf16(zone);
    unicode::ErrorCode status = 0;
    // The handle takes ownership before the status is checked, so both early returns close
    // whatever ICU opened; unique_ptr skips the closer for a null pointer.
    CalendarHandle calendar(icu.open(id.data(), static_cast<std::int32_t>(id.size()), "",
                                     unicode::gregorianCalendar, &status),
                            CalendarCloser{&icu});
    if (unicode::failed(status)) return nullptr;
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

// With `system` set, `name` stays empty until `found` has run, so read it through
// zoneIdentifier(). Otherwise it is final once the constructor ends.
struct LocalCalendar::Zone {
    std::once_flag found;
    bool system = false;
    std::string name;
};

LocalCalendar::LocalCalendar(std::string zoneIdentifier) : zone_(std::make_shared<Zone>()) {
    zone_->name = zoneNamedByTZ(zoneIdentifier);
}

LocalCalendar::LocalCalendar() : zone_(std::make_shared<Zone>()) {
    zone_->system = true;
}

LocalCalendar LocalCalendar::of(const QuarryEnvironment& environment) {
    // A TZ that is set but empty still takes this branch and means UTC, not the system's zone.
    if (auto zone = environment.timeZone()) return LocalCalendar(std::move(*zone));
    return LocalCalendar();
}

const std::string& LocalCalendar::zoneIdentifier() const {
    // Concurrent first callers wait here until the name is written. The result is then kept, so
    // this calendar and its copies do not see a later change of the system's zone. If the lookup
    // throws, the next call tries again.
    if (zone_->system)
        std::call_once(zone_->found, [&] { zone_->name = currentTimeZoneIdentifier(); });
    return zone_->name;
}

Timestamp LocalCalendar::startOfDay(Timestamp at) const {
    auto calendar = calendarAt(zoneIdentifier(), at);
    if (!calendar) return at;
    const auto& icu = unicode::calendar();
    // These setters report no status; a failure shows only when timeOf reads the time.
    icu.set(calendar.get(), unicode::hourOfDayField, 0);
    icu.set(calendar.get(), unicode::minuteField, 0);
    icu.set(calendar.get(), unicode::secondField, 0);
    icu.set(calendar.get(), unicode::millisecondField, 0);
    return timeOf(calendar.get(), 0).value_or(at);
}

std::optional<Timestamp> LocalCalendar::addingDays(Timestamp at, int days) const {
    auto calendar = calendarAt(zoneIdentifier(), at);
    if (!calendar) return std::nullopt;
    unicode::ErrorCode status = 0;
    // Adds calendar days, not 86,400 seconds each: noon plus one day across a spring change is
    // noon again, 23 hours later.
    unicode::calendar().add(calendar.get(), unicode::dateField, days, &status);
    if (unicode::failed(status)) return std::nullopt;
    std::int64_t sub = at.microsecondsSince1970() % 1000;
    if (sub < 0) sub += 1000;
    return timeOf(calendar.get(), sub);
}

bool LocalCalendar::isSameDay(Timestamp a, Timestamp b) const {
    // If the calendar fails for both, each comes back unchanged, and only equal instants count as
    // the same day.
    return startOfDay(a) == startOfDay(b);
}

} // namespace quarry
