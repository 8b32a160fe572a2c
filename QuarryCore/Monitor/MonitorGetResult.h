#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "QuarryCore/JSON/Record.h"
#include "QuarryCore/Monitor/Monitor.h"
#include "QuarryCore/Run/MonitorRunSummary.h"

namespace quarry {

// One saved monitor with its counts and the summary of its latest run. No monitor means none
// had the id: `found` false, zero counts, no summary.
struct MonitorGetResult {
    std::optional<Monitor> monitor;
    // A decoded result keeps an explicit `found`, even one that disagrees with `monitor`.
    bool found;
    std::int64_t recentRunCount;
    // Not hidden, strong and weak alike.
    std::int64_t caughtPostCount;
    // Strong, not seen and not hidden.
    std::int64_t unseenCount;
    std::optional<MonitorRunSummary> lastRunSummary;

    // Sets `found` to whether a monitor is given.
    static MonitorGetResult make(std::optional<Monitor> monitor, std::int64_t recentRunCount,
                                 std::int64_t caughtPostCount, std::int64_t unseenCount,
                                 std::optional<MonitorRunSummary> lastRunSummary);

    // Absent or null keys get values instead of failing. `monitor` is declared, and so decoded,
    // before `found`, which defaults to whether it was there.
    static bool qyDefaultForMissing(std::string_view key, MonitorGetResult& out) {
        if (key == "found")
            out.found = out.monitor.has_value();
        else if (key == "recentRunCount")
            out.recentRunCount = 0;
        else if (key == "caughtPostCount")
            out.caughtPostCount = 0;
        else if (key == "unseenCount")
            out.unseenCount = 0;
        else
            return false;
        return true;
    }

    bool operator==(const MonitorGetResult&) const = default;
};
QY_RECORD(MonitorGetResult, monitor, found, recentRunCount, caughtPostCount, unseenCount,
          lastRunSummary)

} // namespace quarry
