#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "QuarryCore/Error/ErrorEnvelope.h"
#include "QuarryCore/JSON/Record.h"
#include "QuarryCore/Run/JobPhase.h"
#include "QuarryCore/Run/RunActivityEvent.h"
#include "QuarryCore/Run/RunPartial.h"
#include "QuarryCore/Run/RunReceipts.h"
#include "QuarryCore/Run/RunResult.h"
#include "QuarryCore/Run/SurfaceKey.h"

namespace quarry {

// What a reader of a job gets back: the job's state, only the events after the reader's cursor,
// and the cursor to pass next time.
struct JobSnapshot {
    std::string jobId;
    SurfaceKey surface;
    JobPhase phase;
    std::optional<Timestamp> usableAt;
    std::optional<Timestamp> completedAt;
    std::optional<RunResult> result;
    // Every partial of the job, never cut by the cursor.
    std::vector<RunPartial> partials;
    std::vector<RunActivityEvent> activitySince;
    std::int64_t nextCursor;
    std::optional<RunReceipts> receipts;
    std::optional<ErrorEnvelope> error;

    bool operator==(const JobSnapshot&) const = default;
};
QY_RECORD(JobSnapshot, jobId, surface, phase, usableAt, completedAt, result, partials,
          activitySince, nextCursor, receipts, error)

} // namespace quarry
