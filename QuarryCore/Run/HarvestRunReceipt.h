#pragma once

#include <cstdint>
#include <string>

#include "QuarryCore/JSON/Record.h"

namespace quarry {

// What one monitor run's harvest did. Every key is required and always written.
struct HarvestRunReceipt {
    // The high-water post id was held back because the harvest was incomplete.
    bool hwmHeld;
    std::int64_t rungSuccessCount;
    std::int64_t rungFailCount;
    // Slices pending for the monitor after the run.
    std::int64_t pendingSliceCount;
    std::int64_t searchCallsPlanned;
    std::int64_t searchCallsExecuted;
    std::int64_t strongCount;
    std::int64_t harvestCount;
    std::int64_t harvestCacheHits;
    std::int64_t harvestCacheMisses;
    // The retrieval cluster that held the monitor, or "solo".
    std::string clusterId;
    bool headHwmAdvanced;
    bool incompleteHarvest;

    bool operator==(const HarvestRunReceipt&) const = default;
};
QY_RECORD(HarvestRunReceipt, hwmHeld, rungSuccessCount, rungFailCount, pendingSliceCount,
          searchCallsPlanned, searchCallsExecuted, strongCount, harvestCount, harvestCacheHits,
          harvestCacheMisses, clusterId, headHwmAdvanced, incompleteHarvest)

} // namespace quarry
