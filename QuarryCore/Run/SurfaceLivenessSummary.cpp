/*
 * Tallies a list of surface projections in one pass.
 */
#include "QuarryCore/Run/SurfaceLivenessSummary.h"

namespace quarry {

SurfaceLivenessSummary
SurfaceLivenessSummary::make(std::vector<SurfaceLivenessProjection> surfaces) {
    std::int64_t running = 0, unread = 0;
    for (const auto& p : surfaces) {
        if (p.state == SurfaceLivenessState::running) ++running;
        // Tests the flag, not the state, because a running surface's state hides its unread
        // result.
        if (p.unread) ++unread;
    }
    return SurfaceLivenessSummary{std::move(surfaces), running, unread};
}

} // namespace quarry
