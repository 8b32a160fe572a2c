#pragma once

#include <cstdint>
#include <vector>

#include "QuarryCore/JSON/Record.h"
#include "QuarryCore/Run/SurfaceLivenessProjection.h"

namespace quarry {

// The liveness of a list of surfaces. Read from JSON, the counts are kept as written.
struct SurfaceLivenessSummary {
    std::vector<SurfaceLivenessProjection> surfaces;
    std::int64_t runningCount;
    // Running surfaces with an unread result count here too.
    std::int64_t unreadCount;

    // The projections in the given order, with both counts computed.
    static SurfaceLivenessSummary make(std::vector<SurfaceLivenessProjection> surfaces);

    bool operator==(const SurfaceLivenessSummary&) const = default;
};
QY_RECORD(SurfaceLivenessSummary, surfaces, runningCount, unreadCount)

} // namespace quarry
