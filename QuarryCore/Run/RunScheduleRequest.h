#pragma once

#include <cstdint>
#include <string>

#include "QuarryCore/JSON/Record.h"
#include "QuarryCore/Run/RefreshDepth.h"
#include "QuarryCore/Run/RunParams.h"
#include "QuarryCore/Run/SurfaceKey.h"

namespace quarry {

QY_ENUM(RunScheduleCadence, (daily, "daily"))

// What a caller submits to have a surface refreshed once a day at a local wall-clock time.
struct RunScheduleRequest {
    SurfaceKey surface;
    RefreshDepth depth;
    RunParams params;
    RunScheduleCadence cadence;
    // In the schedule's zone. Read from JSON as stored, unclamped.
    std::int64_t hour;
    std::int64_t minute;
    // A time-zone database name; an unknown or empty one means the process's current zone.
    std::string timezoneIdentifier;
    // Only an enabled schedule is ever due.
    bool enabled;
    // Stored and returned as given; nothing acts on it.
    bool prewarmContext;

    // The request with `hour` clamped into 0...23 and `minute` into 0...59.
    static RunScheduleRequest make(SurfaceKey surface, RefreshDepth depth, RunParams params,
                                   RunScheduleCadence cadence, std::int64_t hour,
                                   std::int64_t minute, std::string timezoneIdentifier,
                                   bool enabled, bool prewarmContext);

    bool operator==(const RunScheduleRequest&) const = default;
};
QY_RECORD(RunScheduleRequest, surface, depth, params, cadence, hour, minute, timezoneIdentifier,
          enabled, prewarmContext)

} // namespace quarry
