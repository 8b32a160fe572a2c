/*
 * Copies a job's state into a snapshot for a reader, filtering only the activity events by the
 * reader's cursor.
 */
#include "QuarryCore/Run/RunJob.h"

#include <algorithm>

namespace quarry {

JobSnapshot RunJob::snapshot(std::int64_t since) const {
    std::vector<RunActivityEvent> newer;
    std::optional<std::int64_t> highest;
    for (const auto& event : activity) {
        if (event.seq > since) newer.push_back(event);
        // Taken over all events, not just the newer ones: events 3 and 7 with `since` 9 give no
        // events and cursor 7.
        highest = highest ? std::max(*highest, event.seq) : event.seq;
    }
    return JobSnapshot{jobId,
                       surface,
                       phase,
                       usableAt,
                       completedAt,
                       cachedResult,
                       partials,
                       std::move(newer),
                       highest.value_or(since),
                       receipts,
                       error};
}

} // namespace quarry
