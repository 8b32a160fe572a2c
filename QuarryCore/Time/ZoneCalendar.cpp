#include "QuarryCore/Time/ZoneCalendar.h"

#include <cstdlib>
#include <string_view>

#include <date/tz.h>

namespace quarry {

namespace {

using namespace std::chrono;

const date::time_zone* locate(const std::string& name) {
    if (name.empty()) return nullptr;
    try {
        return date::locate_zone(name);
    } catch (...) {
        return nullptr;
    }
}

const date::time_zone* processZone() {
    if (const char* tz = std::getenv("TZ"); tz && *tz) {
        std::string_view id(tz);
        if (id.front() == ':') id.remove_prefix(1);
        if (auto* zone = locate(std::string(id))) return zone;
    }
    try {
        return date::current_zone();
    } catch (...) {
    }
    return locate("UTC");
}

} // namespace

ZoneCalendar ZoneCalendar::named(const std::string& identifier) {
    if (auto* zone = locate(identifier)) return ZoneCalendar(zone);
    return ZoneCalendar(processZone());
}

std::optional<ZoneCalendar::LocalTime> ZoneCalendar::localTime(Timestamp at) const {
    const auto* zone = static_cast<const date::time_zone*>(zone_);
    const sys_seconds instant{seconds(at.floorSeconds())};
    try {
        const auto info = zone ? zone->get_info(instant) : date::sys_info{};
        const auto local = instant.time_since_epoch() + info.offset;
        const auto day = floor<date::days>(local);
        return LocalTime{day.count(), duration_cast<seconds>(local - day).count()};
    } catch (...) {
        return std::nullopt;
    }
}

std::optional<Timestamp> ZoneCalendar::instant(LocalTime local) const {
    const auto* zone = static_cast<const date::time_zone*>(zone_);
    try {
        const date::local_seconds wall{date::days(local.day) + seconds(local.secondOfDay)};
        // For a skipped time `first` is the offset before the change, for a repeated one the
        // earlier of the two: both resolutions above.
        const seconds offset = zone ? zone->get_info(wall).first.offset : seconds(0);
        return Timestamp(Timestamp::TimePoint(
            duration_cast<Timestamp::Duration>(wall.time_since_epoch() - offset)));
    } catch (...) {
        return std::nullopt;
    }
}

} // namespace quarry
