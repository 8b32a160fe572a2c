#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "QuarryCore/Run/CachedRun.h"
#include "QuarryCore/Run/JobSnapshot.h"
#include "QuarryCore/Run/RunActivityEvent.h"
#include "QuarryCore/Run/RunDefinitionFingerprint.h"
#include "QuarryCore/Run/RunReceipts.h"
#include "QuarryCore/Run/RunRequest.h"
#include "QuarryCore/Run/RunResult.h"
#include "QuarryCore/Run/SurfaceKey.h"
#include "QuarryCore/Run/SurfaceLivenessSummary.h"
#include "QuarryCore/Run/SurfaceRunner.h"
#include "QuarryEngine/Schedule/RunStartOptions.h"

namespace quarry {

class RunCacheStore;

// Runs refresh jobs over surfaces: at most `maxConcurrentRuns` at a time, the rest queued oldest
// first; one active job per surface; an activity ledger per job that readers poll with a
// cursor; and the last finished result of every surface, kept through the run cache store.
//
// Every operation takes one lock over the whole state and never holds it while a runner works
// or while the cancel hook runs. Each launched job runs on a thread of its own; a timed job's
// runner runs on one more. The destructor stops every runner and joins every thread.
class RefreshScheduler {
public:
    // Called after a job of that surface was superseded or cancelled, without the lock.
    using CancelHook = std::function<void(const SurfaceKey&)>;

    RefreshScheduler(std::vector<std::shared_ptr<SurfaceRunner>> runners,
                     std::int64_t maxConcurrentRuns, std::int64_t schemaVersion, std::string model,
                     std::shared_ptr<RunCacheStore> cacheStore, CancelHook onCancel = {});
    ~RefreshScheduler();
    RefreshScheduler(const RefreshScheduler&) = delete;
    RefreshScheduler& operator=(const RefreshScheduler&) = delete;

    // Replaces the runner of its kind; jobs already launched keep theirs.
    void registerRunner(std::shared_ptr<SurfaceRunner> runner);

    // The job that now serves the request: the surface's active job, a new one, or a new job
    // that failed at once because no runner serves the surface's kind.
    JobSnapshot start(const RunRequest& request, const RunStartOptions& options,
                      const RunDefinitionFingerprint& definition);
    std::optional<JobSnapshot> get(const std::string& jobId, std::int64_t since);
    // The surface's active job, else its cached run under the job id "cached:" + surface.
    std::optional<JobSnapshot> get(const SurfaceKey& surface, std::int64_t since);
    std::optional<CachedRun> result(const SurfaceKey& surface);
    void seedCache(const CachedRun& run);
    SurfaceLivenessSummary livenessSummary(const std::vector<SurfaceKey>& surfaces);
    // Cancels the job in whatever phase, a finished one included.
    std::optional<JobSnapshot> cancel(const std::string& jobId);
    std::optional<JobSnapshot> cancel(const SurfaceKey& surface);

    // The time limit of a run, rounded to whole nanoseconds (halves away from zero); none for
    // no limit: absent, not above 0, not a number, or too long to wait for.
    static std::optional<std::chrono::nanoseconds> timeLimit(std::optional<double> seconds);
    // The counters of a finished run, from the events its runner emitted.
    static RunReceipts receipts(const RunResult& result,
                                const std::vector<RunActivityEvent>& events);
    // Posts of the result that carry a URL.
    static std::int64_t sourceCount(const RunResult& result);

private:
    struct State;
    std::shared_ptr<State> state_;
};

} // namespace quarry
