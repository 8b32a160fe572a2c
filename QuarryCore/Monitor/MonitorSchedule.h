#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "QuarryCore/JSON/Record.h"

namespace quarry {

// The cadence of a monitor. Stores written by newer builds may hold kinds this build does not
// know; they read as `daily` so the monitor still loads (raw lookups stay exact).
QY_ENUM(MonitorScheduleKind, (hourly, "hourly"), (everyThreeHours, "every_3_hours"),
        (everySixHours, "every_6_hours"), (twiceDaily, "twice_daily"), (daily, "daily"),
        (manual, "manual"))
QY_ENUM_DECODE_FALLBACK(MonitorScheduleKind, daily)

// When a monitor runs by itself. The record checks no range: the scheduler clamps and falls back.
struct MonitorSchedule {
    MonitorScheduleKind kind;
    std::string timezoneIdentifier;
    std::optional<std::int64_t> hour;
    std::optional<std::int64_t> minute;
    std::optional<bool> adaptive;
    std::optional<std::int64_t> minIntervalSeconds;
    std::optional<std::int64_t> effectiveIntervalSeconds;

    // A time of day a person set (an hour or a minute): the schedule fires by the clock at it,
    // and no adaptive cadence moves it.
    bool keepsClockTime() const {
        return kind != MonitorScheduleKind::manual && (hour.has_value() || minute.has_value());
    }
    // Whether the adaptive cadence decides when it fires: asked for, with no clock time set.
    bool isAdaptive() const { return adaptive.value_or(false) && !keepsClockTime(); }

    bool operator==(const MonitorSchedule&) const = default;
};
QY_RECORD(MonitorSchedule, kind, timezoneIdentifier, hour, minute, adaptive, minIntervalSeconds,
          effectiveIntervalSeconds)

} // namespace quarry
