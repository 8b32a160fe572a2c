#pragma once

#include <optional>
#include <vector>

#include "QuarryCore/Run/CachedRun.h"
#include "QuarryCore/Run/JobSnapshot.h"
#include "QuarryCore/Run/RunNotificationBanner.h"
#include "QuarryCore/Run/RunNotificationDecision.h"

namespace quarry {

// Whether a job snapshot deserves a notification banner, and how pending banners merge.
struct RunNotificationPolicy {
    // `now` stands in for the completion time of a failed job whose snapshot has none.
    static RunNotificationDecision decision(const JobSnapshot& snapshot,
                                            const std::optional<CachedRun>& cachedBefore,
                                            const std::optional<CachedRun>& cachedAfter,
                                            bool isSurfaceWatched,
                                            Timestamp now = Timestamp::now());

    // One banner for several: none for an empty list, the banner itself for one.
    static std::optional<RunNotificationBanner> coalesce(std::vector<RunNotificationBanner> banners,
                                                         Timestamp now);
};

} // namespace quarry
