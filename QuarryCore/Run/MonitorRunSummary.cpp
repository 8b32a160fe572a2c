/*
 * Condenses a full run into its summary, with the error list reduced to its length.
 */
#include "QuarryCore/Run/MonitorRunSummary.h"

namespace quarry {

MonitorRunSummary MonitorRunSummary::make(const MonitorRun& run) {
    // The values are matched to fields by position, so they must follow the declaration order; two
    // swapped counters would still compile.
    return MonitorRunSummary{run.id,
                             run.monitorId,
                             run.status,
                             run.startedAt,
                             run.finishedAt,
                             run.durationSeconds,
                             run.postsSampled,
                             run.postsReturned,
                             run.newPosts,
                             run.duplicatesSkipped,
                             static_cast<std::int64_t>(run.errors.size()),
                             run.effectiveQuery};
}

} // namespace quarry
