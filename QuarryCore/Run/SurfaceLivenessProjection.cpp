/*
 * Folds a surface's job snapshot, cached run and read cursor into one state: a live job outranks
 * an unread result, and idle is what remains.
 */
#include "QuarryCore/Run/SurfaceLivenessProjection.h"

#include "QuarryCore/Run/ReadDerivation.h"

namespace quarry {

SurfaceLivenessProjection SurfaceLivenessProjection::project(
    const SurfaceKey& surface, const std::optional<JobSnapshot>& active,
    const std::optional<CachedRun>& cached, const std::optional<ReadCursor>& cursor) {
    SurfaceLivenessProjection out{
        surface, SurfaceLivenessState::idle, std::nullopt, std::nullopt, std::nullopt, false};
    // Comes before the state is chosen, because the unread branch below reads the flag set here.
    if (cached) {
        out.unread = ReadDerivation::hasUnread(*cached, cursor);
        out.completedAt = cached->completedAt;
    }
    if (active && isLive(active->phase)) {
        out.state = SurfaceLivenessState::running;
        out.jobId = active->jobId;
        out.phase = active->phase;
    } else if (out.unread) {
        out.state = SurfaceLivenessState::unread;
    }
    return out;
}

} // namespace quarry
