#pragma once

#include <optional>
#include <vector>

#include "QuarryCore/Error/ErrorEnvelope.h"
#include "QuarryCore/JSON/Record.h"
#include "QuarryCore/Post/CaughtPost.h"
#include "QuarryCore/Post/TweetData.h"
#include "QuarryCore/Run/MonitorRun.h"
#include "QuarryCore/Run/RunActivityEvent.h"

namespace quarry {

// What the monitor runner returns for one run.
struct MonitorRunResult {
    bool success;
    // As last stored (or, for a refused run, as built).
    MonitorRun run;
    // Every caught post the run stored, new or merged, ordered by id as text.
    std::vector<CaughtPost> posts;
    // Those of `posts` new to the store, in the same order.
    std::vector<CaughtPost> newPosts;
    // The posts kept for judging after checks and de-duplication.
    std::vector<TweetData> harvestedPosts;
    std::vector<RunActivityEvent> activity;
    // The run's first error when it did not succeed.
    std::optional<ErrorEnvelope> error;

    bool operator==(const MonitorRunResult&) const = default;
};
QY_RECORD(MonitorRunResult, success, run, posts, newPosts, harvestedPosts, activity, error)

} // namespace quarry
