#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "QuarryCore/JSON/Timestamp.h"

namespace quarry {

// Wall-clock time in one named time zone over the system tzdata. Local times that a
// daylight-saving change skips or repeats are resolved here, never thrown: a skipped time is
// read with the offset in force before the change (02:30 in a spring gap becomes 03:30), a
// repeated one as its first occurrence.
class ZoneCalendar {
public:
    // A local wall-clock time: whole days since 1970-01-01 on the zone's calendar and the
    // seconds into that day.
    struct LocalTime {
        std::int64_t day = 0;
        std::int64_t secondOfDay = 0;
        bool operator==(const LocalTime&) const = default;
    };

    // The zone named; when the name names no zone, the local one: `localZone` (the
    // environment's TZ, a leading ':' allowed) when it names one, else the system's, else UTC.
    static ZoneCalendar named(const std::string& identifier,
                              const std::optional<std::string>& localZone);

    // The local time of an instant, cut down to its whole second; none outside the range the
    // zone data can place.
    std::optional<LocalTime> localTime(Timestamp at) const;
    // The instant of a local time, resolved as above; none when the zone data cannot place it.
    std::optional<Timestamp> instant(LocalTime local) const;

private:
    explicit ZoneCalendar(const void* zone) : zone_(zone) {}
    // The database's zone (ZonesModule.h), opaque.
    const void* zone_ = nullptr;
};

} // namespace quarry
