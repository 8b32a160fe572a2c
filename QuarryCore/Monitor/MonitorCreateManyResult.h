#pragma once

#include <cstdint>
#include <vector>

#include "QuarryCore/JSON/Record.h"
#include "QuarryCore/Monitor/MonitorCreateManyItemResult.h"

namespace quarry {

// The answer of a batch create: one item per requested monitor, in order, and the tallies.
struct MonitorCreateManyResult {
    bool dryRun;
    std::vector<MonitorCreateManyItemResult> items;
    std::int64_t successCount;
    std::int64_t failureCount;

    // Counts the items that are and are not ok. Decoding keeps the stored tallies.
    static MonitorCreateManyResult make(bool dryRun,
                                        std::vector<MonitorCreateManyItemResult> items);

    bool operator==(const MonitorCreateManyResult&) const = default;
};
QY_RECORD(MonitorCreateManyResult, dryRun, items, successCount, failureCount)

} // namespace quarry
