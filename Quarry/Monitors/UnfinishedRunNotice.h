#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "QuarryCore/Error/ErrorEnvelope.h"
#include "QuarryCore/Run/MonitorRun.h"

namespace quarry {

// What an empty feed says when the latest run of what it shows did not finish (the judge could
// not be reached, the run timed out, the user stopped it): what happened and how many posts it
// found are waiting, instead of a claim that nothing was caught.
struct UnfinishedRunNotice {
    std::string title;
    std::string detail;
    // Posts found that got no verdict or were left for the next run.
    std::int64_t waiting = 0;

    // `latestRuns`: the latest run of what is shown; `sessionError`: the window's latest run's
    // failure, which speaks only where no run is on record. None when every latest run finished.
    static std::optional<UnfinishedRunNotice> of(const std::optional<ErrorEnvelope>& sessionError,
                                                 const std::vector<MonitorRun>& latestRuns);

    bool operator==(const UnfinishedRunNotice&) const = default;
};

} // namespace quarry
