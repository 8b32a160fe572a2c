#pragma once

// Shared by the MonitorRun*.cpp files only: the state one run carries through its phases, and
// the few rules every phase follows. A run reads in order: MonitorRunner.cpp (the claim and the
// two early ends), MonitorRunStarting.cpp, MonitorRunHarvesting.cpp, MonitorRunJudging.cpp and
// MonitorRunStoring.cpp.

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include "QuarryCore/Error/ErrorEnvelope.h"
#include "QuarryCore/Grok/GrokCallBudget.h"
#include "QuarryCore/Run/SurfaceKey.h"
#include "QuarryEngine/Monitor/MonitorRunActivityRecorder.h"
#include "QuarryEngine/Monitor/MonitorRunner.h"
#include "QuarryEngine/Monitor/RunLockFile.h"
#include "QuarryEngine/Platform/QYLog.h"
#include "QuarryEngine/Store/LeadStore.h"

namespace quarry {

// What the phases of one run share.
struct MonitorRunner::RunState {
    const MonitorRunRequest& request;
    std::stop_token stop;
    // The scheduled time: only the harvest cache period is taken from it.
    Timestamp now;
    // The real start of the run; the run record's startedAt.
    Timestamp startedAt;
    MonitorRunActivityRecorder recorder;
    Monitor monitor{};
    std::string effectiveQuery;
    MonitorRun run{};
    // Held from before the record first says running until the run's last save.
    std::optional<RunLockFile> lock;

    // Harvest.
    std::string mode;
    std::string clusterId = "solo";
    GrokCallBudget budget{};
    // The Grok preferences as the run started.
    GrokPreferences preferences{};
    HarvestExecutor::Outcome outcome{};
    std::vector<TweetData> assembled;
    std::vector<TweetData> quarantined;
    std::int64_t postsSampled = 0;
    // A search of this run was answered by Grok itself (not the cache, not the X API).
    bool grokAnswered = false;
    // Beyond the cap: posts this monitor keeps already, set aside unjudged, and the newest
    // posts left above the mark for the next run.
    std::int64_t knownSetAside = 0;
    std::int64_t leftForNextRun = 0;
    // A post left for the next run is not above the mark the run began with.
    bool leftBelowMark = false;

    // Judging.
    std::vector<RelevanceDecision> decisions;
    // One error per judge batch that failed or left posts without a verdict.
    std::vector<ErrorEnvelope> batchErrors;
    // Posts offered to the judge that got no verdict.
    std::int64_t unjudged = 0;
    // Those posts themselves, kept on the monitor for the next run.
    std::vector<TweetData> unjudgedPosts;
    // The posts an earlier run left unjudged that this run offers to the judge again.
    std::set<std::string> carriedIds;

    // The record's optional counts: present only when there is something to count.
    void countLeftovers(MonitorRun& into) const {
        into.postsUnjudged = unjudged > 0 ? std::optional(unjudged) : std::nullopt;
        into.postsLeftForNextRun =
            leftForNextRun > 0 ? std::optional(leftForNextRun) : std::nullopt;
    }

    // The run's limits; its token is `stop`.
    RunDeadline& deadline;

    RunState(const MonitorRunRequest& request, RunDeadline& deadline, Timestamp now,
             Timestamp startedAt, const Activity& activity, std::function<Timestamp()> clock)
        : request(request), stop(deadline.token()), now(now), startedAt(startedAt),
          recorder(SurfaceKey::monitor(request.monitorId).rawValue, activity, std::move(clock),
                   [&deadline](bool fromAgent, ActivityKind kind,
                               const std::optional<std::string>& legKind) {
                       // The stall limit holds while the agent is awaited: from the search's
                       // start, and from any output of a Grok turn (a Grok judge's included).
                       if (fromAgent)
                           deadline.touch();
                       else if (kind == ActivityKind::legStarted)
                           deadline.awaitAgent(legKind == "search");
                       else
                           deadline.refresh();
                   }),
          deadline(deadline) {}

    MonitorRunResult result(bool success, std::optional<ErrorEnvelope> error) const {
        return MonitorRunResult{success, run, {}, {}, {}, recorder.events(), std::move(error)};
    }
};

namespace monitorrun {

inline void logRun(const std::string& message) {
    QYLog::shared().log("run", message);
}

// Saves the record of a run that ends in failure. The caller is told the run's own error; a
// record that could not be saved as well goes to the log, as nothing else would show it.
inline void saveEndedRun(LeadStore& store, const MonitorRun& run) {
    if (auto saved = store.saveRun(run); !saved.ok())
        logRun("run=" + run.id + " record not saved: " + saved.error().message);
}

inline ErrorEnvelope plainError(std::string code, std::string message) {
    return ErrorEnvelope::plain(std::move(code), std::move(message), true);
}

inline std::int64_t wholeMs(Timestamp t) {
    return t.microsecondsSince1970() / 1000;
}

inline std::string plural(std::int64_t n, const std::string& one, const std::string& many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

} // namespace monitorrun

} // namespace quarry
