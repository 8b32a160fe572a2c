#pragma once

#include <optional>

#include "QuarryCore/JSON/Record.h"
#include "QuarryCore/Run/RunNotificationBanner.h"
#include "QuarryCore/Run/SurfaceKey.h"

namespace quarry {

// Why no banner is raised for a job snapshot.
QY_ENUM(RunNotificationSuppression, (watched, "watched"), (notTerminal, "notTerminal"),
        (quietTerminal, "quietTerminal"), (noCachedResult, "noCachedResult"),
        (noChange, "noChange"), (failureWithCachedFallback, "failureWithCachedFallback"))

// Whether a snapshot deserves a banner: the banner when it does, the reason when it does not.
struct RunNotificationDecision {
    bool shouldNotify;
    SurfaceKey surface;
    std::optional<RunNotificationSuppression> suppression;
    std::optional<RunNotificationBanner> banner;

    bool operator==(const RunNotificationDecision&) const = default;
};
QY_RECORD(RunNotificationDecision, shouldNotify, surface, suppression, banner)

} // namespace quarry
