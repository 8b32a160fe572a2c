/*
 * Converts between instants and a local day and second by adding or subtracting the offset that
 * the zone module reports. The zone is chosen once, in named(), by a chain of fallbacks, and both
 * conversions then use that pointer. It may be null when even UTC cannot be found; the offset then
 * stays 0, which amounts to UTC.
 */
#include "QuarryCore/Time/ZoneCalendar.h"

#include <chrono>
#include <cstdlib>
#include <string_view>

#include "QuarryCore/Time/ZonesOnDemand.h"

namespace quarry {

namespace {

using namespace std::chrono;

const void* locate(const zones::Functions& tz, const std::string& name) {
    if (name.empty()) return nullptr;
    return tz.named(name.data(), name.size());
}

const void* localZoneOf(const zones::Functions& tz, const std::optional<std::string>& localZone) {
    if (localZone && !localZone->empty()) {
        std::string_view id(*localZone);
        if (id.front() == ':') id.remove_prefix(1);
        // A name the database does not know falls through to the system's zone instead of failing.
        if (auto* zone = locate(tz, std::string(id))) return zone;
    }
    if (auto* zone = tz.system()) return zone;
    return locate(tz, "UTC");
}

} // namespace

ZoneCalendar ZoneCalendar::named(const std::string& identifier,
                                 const std::optional<std::string>& localZone) {
    const auto& tz = zones::functions();
    if (auto* zone = locate(tz, identifier)) return ZoneCalendar(zone);
    return ZoneCalendar(localZoneOf(tz, localZone));
}

std::optional<ZoneCalendar::LocalTime> ZoneCalendar::localTime(Timestamp at) const {
    const sys_seconds instant{seconds(at.floorSeconds())};
    std::int64_t offset = 0;
    if (zone_ && !zones::functions().offsetAt(zone_, instant.time_since_epoch().count(), &offset))
        return std::nullopt;
    const auto local = instant.time_since_epoch() + seconds(offset);
    // Rounds down, not toward zero, so the second stays within 0 to 86399 before 1970 too: local
    // -1 gives day -1, second 86399.
    const auto day = floor<days>(local);
    return LocalTime{day.count(), duration_cast<seconds>(local - day).count()};
}

std::optional<Timestamp> ZoneCalendar::instant(LocalTime local) const {
    // The second is not range-checked: day 0 with second 90000 is the same wall time as day 1 with
    // second 3600.
    const seconds wall = days(local.day) + seconds(local.secondOfDay);
    // For a skipped time the offset is the one before the change, for a repeated one the
    // earlier of the two: both resolutions above.
    std::int64_t offset = 0;
    if (zone_ && !zones::functions().offsetOfLocal(zone_, wall.count(), &offset))
        return std::nullopt;
    return Timestamp(
        Timestamp::TimePoint(duration_cast<Timestamp::Duration>(wall - seconds(offset))));
}

} // namespace quarry
