#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "QuarryCore/Error/ErrorEnvelope.h"
#include "QuarryCore/JSON/Record.h"
#include "QuarryCore/Run/JobPhase.h"
#include "QuarryCore/Run/JobSnapshot.h"
#include "QuarryCore/Run/RunActivityEvent.h"
#include "QuarryCore/Run/RunPartial.h"
#include "QuarryCore/Run/RunReceipts.h"
#include "QuarryCore/Run/RunRequest.h"
#include "QuarryCore/Run/RunResult.h"
#include "QuarryCore/Run/SurfaceKey.h"

namespace quarry {

// One refresh job: a run request being carried out over one surface. Lives only in the memory
// of the process that runs it; identified by `jobId`.
struct RunJob {
    std::string jobId;
    SurfaceKey surface;
    RunRequest request;
    Timestamp startedAt;
    std::int64_t schemaVersion;
    JobPhase phase;
    // When the job first had something to show.
    std::optional<Timestamp> usableAt;
    std::optional<Timestamp> completedAt;
    std::optional<RunResult> cachedResult;
    std::vector<RunPartial> partials;
    // Every event of the job, in `seq` order.
    std::vector<RunActivityEvent> activity;
    std::optional<RunReceipts> receipts;
    std::optional<ErrorEnvelope> error;

    const std::string& id() const { return jobId; }

    // The job as a reader sees it after `since`: only newer events, and as next cursor the
    // highest number the job has (which may lie below `since`), or `since` without events.
    JobSnapshot snapshot(std::int64_t since) const;

    bool operator==(const RunJob&) const = default;
};
QY_RECORD(RunJob, jobId, surface, request, startedAt, schemaVersion, phase, usableAt, completedAt,
          cachedResult, partials, activity, receipts, error)

} // namespace quarry
