#pragma once

#include <cstdint>

#include "QuarryCore/Post/XSearchResult.h"
#include "QuarryEngine/Harvest/HarvestCall.h"

namespace quarry {

// One executed call of a harvest and its answer.
struct HarvestRungOutcome {
    HarvestCall call;
    // The cached answer, or the answer of the last try.
    XSearchResult result;
    // The call's position in the run's execution order.
    std::int64_t index = 0;
    // The retry of a pending slice.
    bool isPendingRetry = false;
    bool fromCache = false;

    bool operator==(const HarvestRungOutcome&) const = default;
};

} // namespace quarry
