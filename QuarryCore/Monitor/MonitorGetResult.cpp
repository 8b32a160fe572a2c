/*
 * Builds the lookup result, deriving `found` from the optional monitor so the two agree.
 */
#include "QuarryCore/Monitor/MonitorGetResult.h"

#include <utility>

namespace quarry {

MonitorGetResult MonitorGetResult::make(std::optional<Monitor> monitor, std::int64_t recentRunCount,
                                        std::int64_t caughtPostCount, std::int64_t unseenCount,
                                        std::optional<MonitorRunSummary> lastRunSummary) {
    // Read before the move below, so the flag never rests on a moved-from optional.
    const bool found = monitor.has_value();
    return MonitorGetResult{std::move(monitor), found,       recentRunCount,
                            caughtPostCount,    unseenCount, std::move(lastRunSummary)};
}

} // namespace quarry
