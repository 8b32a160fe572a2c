#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "QuarryCore/Error/ErrorEnvelope.h"
#include "QuarryCore/JSON/Record.h"
#include "QuarryCore/Run/HarvestRunReceipt.h"
#include "QuarryCore/Run/MonitorRunStatus.h"

namespace quarry {

// The record of one run of a saved monitor, refused runs included. Identified by `id`; also the
// persisted form in the lead store.
struct MonitorRun {
    std::string id;
    std::string monitorId;
    Timestamp startedAt;
    // Absent while the run runs.
    std::optional<Timestamp> finishedAt;
    MonitorRunStatus status;
    // Empty for a run refused before it had a query.
    std::string effectiveQuery;
    std::optional<double> durationSeconds;
    // Posts the search calls returned in total, before checks and de-duplication.
    std::optional<std::int64_t> postsSampled;
    // Distinct posts kept for judging.
    std::int64_t postsReturned;
    std::int64_t newPosts;
    std::int64_t duplicatesSkipped;
    // In the order met.
    std::vector<ErrorEnvelope> errors;
    std::optional<HarvestRunReceipt> harvestReceipt;
    // Posts found and offered to the judge that got no verdict (a failed batch, or verdicts
    // missing even when asked again); `errors` says why. Absent when there were none.
    std::optional<std::int64_t> postsUnjudged;
    // Posts found beyond what one run judges, left above the mark for the next run. Absent
    // when there were none.
    std::optional<std::int64_t> postsLeftForNextRun;

    // Runs stored before the counters and errors existed still load, with zeros and no errors.
    static bool qyDefaultForMissing(std::string_view key, MonitorRun& out) {
        if (key == "postsReturned")
            out.postsReturned = 0;
        else if (key == "newPosts")
            out.newPosts = 0;
        else if (key == "duplicatesSkipped")
            out.duplicatesSkipped = 0;
        else if (key == "errors")
            out.errors.clear();
        else
            return false;
        return true;
    }

    bool operator==(const MonitorRun&) const = default;
};
QY_RECORD(MonitorRun, id, monitorId, startedAt, finishedAt, status, effectiveQuery, durationSeconds,
          postsSampled, postsReturned, newPosts, duplicatesSkipped, errors, harvestReceipt,
          postsUnjudged, postsLeftForNextRun)

} // namespace quarry
