#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "QuarryCore/JSON/Record.h"
#include "QuarryCore/Monitor/Monitor.h"

namespace quarry {

// The expected daily Grok calls of the live monitors, what drives them most, what daily
// schedules would save, and a paragraph of advice.
struct GrokCostEstimate {
    std::int64_t liveMonitorCount = 0;
    std::int64_t estimatedCallsPerDay = 0;
    std::int64_t estimatedCallsIfAllDaily = 0;
    std::int64_t steadyCallsPerMonitorRun = 0;
    std::int64_t catchUpCallsPerMonitorRun = 0;
    // "catch_up", "monitor_count" or "frequency".
    std::string primaryCostDriver;
    std::int64_t dailyVsFastScheduleSavingsPercent = 0;
    std::string guidance;

    static constexpr std::int64_t steadyCallsPerRun = 2;
    static constexpr std::int64_t catchUpCallsPerRun = 5;

    // The estimate for `monitors` (only the live ones count, by schedule kind alone).
    // `catchUpMaxRungs` is the catch-up rung limit of the budget in force.
    static GrokCostEstimate make(const std::vector<Monitor>& monitors, bool economyMode,
                                 std::int64_t catchUpMaxRungs);

    // Grok calls per day of one live monitor on a schedule of `kind`.
    static std::int64_t callsPerDay(MonitorScheduleKind kind);

    bool operator==(const GrokCostEstimate&) const = default;
};
QY_RECORD(GrokCostEstimate, liveMonitorCount, estimatedCallsPerDay, estimatedCallsIfAllDaily,
          steadyCallsPerMonitorRun, catchUpCallsPerMonitorRun, primaryCostDriver,
          dailyVsFastScheduleSavingsPercent, guidance)

} // namespace quarry
