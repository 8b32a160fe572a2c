#pragma once

#include <optional>
#include <string>

#include "QuarryCore/JSON/Timestamp.h"

namespace quarry {

// Calendar days in the user's current time zone (TZ, else the system's), by ICU's Gregorian
// calendar. A midnight that daylight saving skips resolves to the first moment of that day.
struct LocalCalendar {
    static Timestamp startOfDay(Timestamp at);
    // The same wall-clock time `days` calendar days later (earlier when negative); none when the
    // calendar cannot give it.
    static std::optional<Timestamp> addingDays(Timestamp at, int days);
    static bool isSameDay(Timestamp a, Timestamp b);
    // The identifier of the current zone ("Europe/Berlin"); "UTC" when the zone has none.
    static std::string currentZoneIdentifier();
};

} // namespace quarry
