#pragma once

#include <optional>
#include <string>

#include "QuarryCore/JSON/Record.h"
#include "QuarryCore/Run/CachedRun.h"
#include "QuarryCore/Run/JobPhase.h"
#include "QuarryCore/Run/JobSnapshot.h"
#include "QuarryCore/Run/ReadCursor.h"
#include "QuarryCore/Run/SurfaceKey.h"
#include "QuarryCore/Run/SurfaceLivenessState.h"

namespace quarry {

// One surface's liveness, with the job and completion behind it; identified by the surface.
struct SurfaceLivenessProjection {
    SurfaceKey surface;
    SurfaceLivenessState state;
    // Only for a running job.
    std::optional<std::string> jobId;
    std::optional<JobPhase> phase;
    // The cached run's completion; absent without one.
    std::optional<Timestamp> completedAt;
    bool unread;

    const std::string& id() const { return surface.rawValue; }

    // A live snapshot makes the surface running (its unread flag still reported); an ended job
    // shows only through the cached run it left.
    static SurfaceLivenessProjection project(const SurfaceKey& surface,
                                             const std::optional<JobSnapshot>& active,
                                             const std::optional<CachedRun>& cached,
                                             const std::optional<ReadCursor>& cursor);

    bool operator==(const SurfaceLivenessProjection&) const = default;
};
QY_RECORD(SurfaceLivenessProjection, surface, state, jobId, phase, completedAt, unread)

} // namespace quarry
