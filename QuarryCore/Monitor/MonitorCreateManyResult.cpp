/*
 * Builds a batch-create answer whose two tallies add up to its item count.
 */
#include "QuarryCore/Monitor/MonitorCreateManyResult.h"

#include <utility>

namespace quarry {

MonitorCreateManyResult
MonitorCreateManyResult::make(bool dryRun, std::vector<MonitorCreateManyItemResult> items) {
    std::int64_t ok = 0;
    for (const auto& item : items)
        if (item.ok) ++ok;
    // Must read the size here, before `items` is moved from below.
    const auto failed = static_cast<std::int64_t>(items.size()) - ok;
    return MonitorCreateManyResult{dryRun, std::move(items), ok, failed};
}

} // namespace quarry
