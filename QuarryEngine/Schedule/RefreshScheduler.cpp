/*
 * Runs at most one active job per surface, each on its own thread, and holds further jobs in a
 * first-in, first-out queue while the limit of concurrent runs is reached. A start records the job
 * and launches what fits; the worker thread then calls the surface's runner, records the result or
 * the error and launches the next queued job. All shared data sits in one State behind one mutex,
 * and methods whose names end in Locked expect the caller to hold it. The cancel hook and the
 * runners are called without that mutex, so after each such call the job's phase or the active
 * entry is looked up again. A completed run also goes into a cache in memory and, when there is
 * one, into the store, which answers for surfaces without an active job.
 */
#include "QuarryEngine/Schedule/RefreshScheduler.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <list>
#include <map>
#include <mutex>
#include <thread>
#include <variant>

#include "QuarryCore/Error/Result.h"
#include "QuarryCore/JSON/Enum.h"
#include "QuarryCore/Run/JobPhase.h"
#include "QuarryCore/Run/RunEffortSummarizer.h"
#include "QuarryCore/Run/RunJob.h"
#include "QuarryCore/Run/SurfaceLivenessProjection.h"
#include "QuarryEngine/Platform/Crypto.h"
#include "QuarryEngine/Run/RunCacheStore.h"

namespace quarry {

namespace {

ErrorEnvelope schedulerError(const std::string& code, const std::string& message, bool retryable) {
    return ErrorEnvelope{code,  message,   std::nullopt, std::nullopt,
                         false, retryable, std::nullopt, std::nullopt};
}

// The sequence number 0 is only a placeholder: appendActivityLocked overwrites it with the job's
// next number when the event is recorded.
RunActivityEvent phaseEvent(const std::string& detail) {
    return RunActivityEvent{0,
                            Timestamp::now(),
                            ActivityKind::phaseChanged,
                            std::nullopt,
                            std::nullopt,
                            detail,
                            std::nullopt,
                            std::nullopt};
}

// Job ids are upper-case UUIDs.
std::string newJobId() {
    // The cast to unsigned char in the lambda matters, because std::toupper is undefined for
    // negative char values.
    std::string id = Crypto::randomUUID();
    std::transform(id.begin(), id.end(), id.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return id;
}

// Once a job is final, perform neither starts its runner nor records an outcome for it, so a late
// result cannot overwrite a cancellation.
bool isFinal(JobPhase phase) {
    return !isLive(phase);
}

} // namespace

// The scheduler's own types live in a named namespace: its State, which the header names, holds
// lambdas that capture them, and a type of an unnamed namespace may not be part of it.
namespace refreshscheduler {

// What the runner emitted during one run; the receipts are counted from here, not from the
// ledger, so they never depend on which deliveries have been recorded yet.
class ActivityBuffer {
public:
    void append(const RunActivityEvent& event) {
        std::lock_guard guard(lock_);
        events_.push_back(event);
    }
    std::vector<RunActivityEvent> copy() const {
        std::lock_guard guard(lock_);
        return events_;
    }

private:
    // A separate lock from the State's. The event sink releases this one before it takes the
    // State's, while perform takes it with the State's held, so the two are never waited for in
    // opposite orders.
    mutable std::mutex lock_;
    std::vector<RunActivityEvent> events_;
};

// What a runner gave: its result, or the error of a fault that escaped it.
using RunOutcome = Result<RunResult>;

// The runner of a timed run against its deadline: whichever side marks `didResume` first under
// the lock decides the outcome, and the other then does nothing.
struct OutcomeRace {
    std::mutex lock;
    // The _any variant is needed because only it has waits that take a stop token, which lets the
    // scheduler's shutdown wake a worker long before its deadline.
    std::condition_variable_any decided;
    bool didResume = false;
    // Filled only when the runner wins; if it is still empty after the wait, the run counts as
    // timed out or shut down.
    std::optional<RunOutcome> result;
};

} // namespace refreshscheduler

namespace {

using refreshscheduler::ActivityBuffer;
using refreshscheduler::OutcomeRace;
using refreshscheduler::RunOutcome;

// A fault that escapes a runner (a record that does not decode, say) fails its job instead of
// ending the program from the job's thread.
RunOutcome executeGuarded(SurfaceRunner& runner, const RunRequest& request,
                          const SurfaceRunner::EventSink& emit,
                          const SurfaceRunner::PartialSink& emitPartial, std::stop_token stop) {
    try {
        return runner.execute(request, emit, emitPartial, stop);
    } catch (const std::exception& e) {
        return schedulerError("RUN_FAILED", std::string("Run failed: ") + e.what(), true);
    } catch (...) {
        return schedulerError("RUN_FAILED", "Run failed.", true);
    }
}

} // namespace

// Owned through a shared_ptr so that the sinks given to runners can hold weak references to it.
// Worker threads use a plain `this` instead, which holds because the scheduler's destructor joins
// them before it lets go of the State.
struct RefreshScheduler::State : std::enable_shared_from_this<State> {
    struct Worker {
        std::jthread thread;
        // Shared by the thread and its list entry, so the thread can still set it after the Worker
        // has been moved into the list.
        std::shared_ptr<std::atomic<bool>> finished;
    };

    std::mutex lock;
    std::map<SurfaceKind, std::shared_ptr<SurfaceRunner>> runners;
    // Entries are never removed, finished jobs included. That is why a job can be read by id after
    // it ends, and why `jobs.at` still finds an id after the lock was given up for a hook.
    std::map<std::string, RunJob> jobs;
    // Surface key text to the id of its active job.
    std::map<std::string, std::string> activeBySurface;
    std::deque<std::string> queuedJobIDs;
    // The handle that cancels each launched job that has not finished.
    std::map<std::string, std::stop_source> tasks;
    // This map and definitionByJob are filled by start before the launch and dropped when the job
    // ends; a worker therefore gets its own copies of both.
    std::map<std::string, RunStartOptions> optionsByJob;
    std::map<std::string, RunDefinitionFingerprint> definitionByJob;
    std::map<std::string, CachedRun> cachedRuns;
    // Kept after a job ends, so events that arrive late still get increasing numbers.
    std::map<std::string, std::int64_t> nextSequenceByJob;
    std::int64_t maxConcurrentRuns = 1;
    std::int64_t schemaVersion = 1;
    std::string model;
    // May be null; the cache then lives in memory only and there are no read cursors.
    std::shared_ptr<RunCacheStore> cacheStore;
    CancelHook onCancel;
    // Requested by the destructor: no job is launched or recorded any more.
    std::stop_source shutdown;
    // Holds threads, not jobs: a worker whose job was cancelled or timed out stays here until its
    // thread has really ended.
    std::list<Worker> workers;

    std::int64_t runningCount() const {
        // Counts by job phase, not by thread, so a job that has been ended gives up its slot even
        // while its runner is still winding down.
        return std::count_if(jobs.begin(), jobs.end(),
                             [](const auto& entry) { return isRunning(entry.second.phase); });
    }

    void appendActivityLocked(const std::string& jobId, RunActivityEvent event) {
        auto it = jobs.find(jobId);
        if (it == jobs.end()) return;
        // A missing entry is created as 0 and raised to 1, so numbering starts at 1. A job that
        // starts at once gets queued = 1, contacting = 2 and searching = 3, and the runner's
        // events follow from 4.
        auto& next = nextSequenceByJob[jobId];
        if (next < 1) next = 1;
        event.seq = next++;
        RunJob& job = it->second;
        // Only the first finished leg sets the time; later legs, partials and the completion leave
        // it as it is.
        if (!job.usableAt && event.kind == ActivityKind::legDone) job.usableAt = event.at;
        job.activity.push_back(std::move(event));
    }

    void appendPartialLocked(const std::string& jobId, RunPartial partial) {
        auto it = jobs.find(jobId);
        if (it == jobs.end()) return;
        RunJob& job = it->second;
        if (!job.usableAt) job.usableAt = partial.usableAt;
        job.partials.push_back(std::move(partial));
    }

    // Ends a job that has no result to keep: failed, cancelled or superseded. The cache is not
    // touched, so the surface's last completed run stays readable. `jobId` must not refer into the
    // maps erased here, since it is used up to the last line.
    void finishLocked(const std::string& jobId, JobPhase phase, std::optional<ErrorEnvelope> error,
                      bool cancelTask) {
        if (cancelTask) {
            // The stop has to be requested before the handle is erased below. Stop callbacks run
            // on this thread with the State's lock held, so one that emitted an event would
            // deadlock.
            if (auto task = tasks.find(jobId); task != tasks.end()) task->second.request_stop();
        }
        // Takes out a job that is still waiting, so that it is never launched; for a launched job
        // this finds nothing.
        std::erase(queuedJobIDs, jobId);
        auto it = jobs.find(jobId);
        if (it == jobs.end()) return;
        RunJob& job = it->second;
        job.phase = phase;
        job.completedAt = Timestamp::now();
        job.error = std::move(error);
        // The entry goes only if it still names this job; otherwise another job's claim on the
        // surface would be lost and a second run could start beside it.
        if (auto active = activeBySurface.find(job.surface.rawValue);
            active != activeBySurface.end() && active->second == jobId)
            activeBySurface.erase(active);
        tasks.erase(jobId);
        optionsByJob.erase(jobId);
        definitionByJob.erase(jobId);
        appendActivityLocked(jobId, phaseEvent(std::string(rawValue(phase))));
    }

    // Ends a job with a result. The caller has checked under the same lock that the job is not
    // final, so the surface's active entry is this job's and can be erased without comparing ids.
    void completeLocked(const std::string& jobId, const RunResult& result,
                        const RunReceipts& receipts, JobPhase phase,
                        const RunDefinitionFingerprint& definition) {
        auto it = jobs.find(jobId);
        if (it == jobs.end()) return;
        const Timestamp now = Timestamp::now();
        RunJob& job = it->second;
        job.phase = phase;
        if (!job.usableAt) job.usableAt = now;
        job.completedAt = now;
        job.cachedResult = result;
        job.receipts = receipts;
        CachedRun cached{job.surface,
                         job.request.depth,
                         definition.hash,
                         definition.summary,
                         schemaVersion,
                         model,
                         result,
                         receipts,
                         now};
        // Replaces the surface's earlier cached run, whatever its depth or definition, as the key
        // is the surface alone.
        cachedRuns.insert_or_assign(job.surface.rawValue, cached);
        if (cacheStore) cacheStore->saveCachedRun(cached);
        activeBySurface.erase(job.surface.rawValue);
        tasks.erase(jobId);
        optionsByJob.erase(jobId);
        definitionByJob.erase(jobId);
        appendActivityLocked(jobId, phaseEvent(std::string(rawValue(phase))));
    }

    // Looks in memory first, then in the store, and keeps what the store gave. A miss is not
    // remembered, so the store is asked again next time.
    std::optional<CachedRun> resultLocked(const SurfaceKey& surface) {
        if (auto it = cachedRuns.find(surface.rawValue); it != cachedRuns.end()) return it->second;
        if (!cacheStore) return std::nullopt;
        auto loaded = cacheStore->cachedRun(surface);
        if (loaded) cachedRuns.insert_or_assign(surface.rawValue, *loaded);
        return loaded;
    }

    void reapFinishedWorkersLocked() {
        // A worker marks itself finished as its very last step, so the join is immediate.
        workers.remove_if([](Worker& worker) { return worker.finished->load(); });
    }

    // Fills free slots from the front of the queue. Whoever ends a job has to call this
    // afterwards, since no timer or background thread looks at the queue.
    void launchQueuedLocked() {
        if (shutdown.stop_requested()) return;
        // This may run on a worker's own thread, but that worker has not set its flag yet, so it
        // never tries to join itself.
        reapFinishedWorkersLocked();
        if (runningCount() >= maxConcurrentRuns) return;
        while (!queuedJobIDs.empty()) {
            const std::string jobId = queuedJobIDs.front();
            queuedJobIDs.pop_front();
            auto it = jobs.find(jobId);
            if (it == jobs.end()) continue;
            auto runner = runners.find(it->second.surface.kind());
            if (runner == runners.end()) continue;
            it->second.phase = JobPhase::contacting;
            appendActivityLocked(jobId, phaseEvent("contacting Grok"));
            auto finished = std::make_shared<std::atomic<bool>>(false);
            // The new thread needs the lock before it can change the job, and the lock is held
            // here, so its stop handle and list entry are in place before it gets that far.
            // Options and definition are captured by copy because finishing the job erases the
            // originals.
            std::jthread thread([this, jobId, runner = runner->second,
                                 options = optionsByJob[jobId], definition = definitionByJob[jobId],
                                 finished](std::stop_token stop) {
                perform(stop, jobId, runner, options, definition);
                // Set only after perform has returned and its locals are gone, including the join
                // of a timed-out runner. Set any earlier, reaping could block on that join with
                // the lock held.
                finished->store(true);
            });
            tasks.insert_or_assign(jobId, thread.get_stop_source());
            workers.push_back(Worker{std::move(thread), finished});
            if (runningCount() >= maxConcurrentRuns) return;
        }
    }

    // The body of a worker thread: marks the job as searching, runs the runner without the lock,
    // with or without a deadline, then records the outcome under the lock, unless someone else has
    // ended the job by then.
    void perform(std::stop_token stop, const std::string& jobId,
                 const std::shared_ptr<SurfaceRunner>& runner, const RunStartOptions& options,
                 const RunDefinitionFingerprint& definition) {
        if (stop.stop_requested()) return;
        RunRequest request;
        {
            std::lock_guard guard(lock);
            auto it = jobs.find(jobId);
            // The job may have been cancelled or superseded between its launch and this point. The
            // one who did that also launches the next job, so returning is enough.
            if (it == jobs.end() || isFinal(it->second.phase)) return;
            it->second.phase = JobPhase::searching;
            appendActivityLocked(jobId, phaseEvent("searching"));
            // Copied so that the runner can work from it after the lock is released.
            request = it->second.request;
        }

        auto buffer = std::make_shared<ActivityBuffer>();
        // The sinks may outlive the scheduler in a runner's own threads; they then drop what
        // they are given.
        std::weak_ptr<State> weak = weak_from_this();
        SurfaceRunner::EventSink emit = [weak, buffer, jobId](RunActivityEvent event) {
            // Buffered before the weak reference is tried, so the receipts count the event whether
            // or not the job's record takes it.
            buffer->append(event);
            if (auto state = weak.lock()) {
                std::lock_guard guard(state->lock);
                state->appendActivityLocked(jobId, std::move(event));
            }
        };
        SurfaceRunner::PartialSink emitPartial = [weak, jobId](RunPartial partial) {
            if (auto state = weak.lock()) {
                std::lock_guard guard(state->lock);
                state->appendPartialLocked(jobId, std::move(partial));
            }
        };

        std::optional<RunOutcome> outcome;
        // Declared here so that a timed-out runner is waited for only after the time-out is
        // recorded and the next job launched.
        std::jthread operation;
        // With a limit, the runner gets a thread of its own so that this one can stop waiting at
        // the deadline; without one, it runs right here.
        if (const auto limit = timeLimit(options.timeoutSeconds)) {
            auto race = std::make_shared<OutcomeRace>();
            operation = std::jthread(
                [race, runner, request, emit, emitPartial](std::stop_token operationStop) {
                    RunOutcome result =
                        executeGuarded(*runner, request, emit, emitPartial, operationStop);
                    std::lock_guard guard(race->lock);
                    // The waiting side has already given up, so the late result is dropped.
                    if (race->didResume) return;
                    race->didResume = true;
                    race->result = std::move(result);
                    race->decided.notify_all();
                });
            // A cancelled job stops its runner as the time-out does.
            std::stop_callback forwardCancel(stop, [&operation] { operation.request_stop(); });
            // The steady clock keeps the deadline unaffected by changes to the system time.
            const auto deadline = std::chrono::steady_clock::now() + *limit;
            {
                std::unique_lock guard(race->lock);
                // Returns when the runner has finished, the deadline has passed or the scheduler
                // shuts down. A cancelled job does not end the wait by itself: its runner is told
                // to stop and the wait goes on until it returns or time runs out.
                race->decided.wait_until(guard, shutdown.get_token(), deadline,
                                         [&] { return race->didResume; });
                // The deadline (or the scheduler's end) came first: the timer wins.
                if (!race->didResume)
                    race->didResume = true;
                else
                    outcome = std::move(race->result);
            }
            // A stop is only a request, so a runner that ignores its token keeps this thread in
            // the join at the end of the function, though the job is already recorded as failed.
            if (!outcome) operation.request_stop();
        } else {
            outcome = executeGuarded(*runner, request, emit, emitPartial, stop);
        }

        // Declared after `operation`, so it is released before that thread is joined. In the other
        // order, a timed-out runner emitting one last event would wait for this lock while this
        // thread waited for the runner.
        std::lock_guard guard(lock);
        if (shutdown.stop_requested()) return;
        auto it = jobs.find(jobId);
        // Superseded or cancelled while it ran: the one who ended it launches the next job.
        if (it == jobs.end() || isFinal(it->second.phase)) return;
        // Three cases: an error fails the job with that error, a value completes it, and no
        // outcome at all means the deadline passed. Shutdown also leaves no outcome, but has
        // returned above.
        if (outcome && !outcome->ok()) {
            finishLocked(jobId, JobPhase::failed, outcome->error(), false);
        } else if (outcome) {
            const RunResult& result = outcome->value();
            // Events emitted after this copy may still reach the job's activity, but no longer
            // count in its receipts.
            const RunReceipts counted = receipts(result, buffer->copy());
            completeLocked(jobId, result, counted,
                           counted.legsFailed > 0 ? JobPhase::doneWithWarnings : JobPhase::done,
                           definition);
        } else {
            finishLocked(jobId, JobPhase::failed,
                         schedulerError("RUN_TIMEOUT", "Run timed out.", true), false);
        }
        launchQueuedLocked();
    }
};

RefreshScheduler::RefreshScheduler(std::vector<std::shared_ptr<SurfaceRunner>> runners,
                                   std::int64_t maxConcurrentRuns, std::int64_t schemaVersion,
                                   std::string model, std::shared_ptr<RunCacheStore> cacheStore,
                                   CancelHook onCancel)
    : state_(std::make_shared<State>()) {
    // Zero or a negative limit becomes 1; otherwise no job could ever be launched.
    state_->maxConcurrentRuns = std::max<std::int64_t>(maxConcurrentRuns, 1);
    state_->schemaVersion = schemaVersion;
    state_->model = std::move(model);
    state_->cacheStore = std::move(cacheStore);
    state_->onCancel = std::move(onCancel);
    if (state_->cacheStore) {
        // Two runs of one surface arise only from a hand-edited file; the newest is kept.
        for (auto& run : state_->cacheStore->cachedRuns())
            state_->cachedRuns.emplace(run.surface.rawValue, std::move(run));
    }
    // Null runners are skipped, and of two runners for the same kind the later one stays. No lock
    // is needed, as nobody else can reach the State yet.
    for (auto& runner : runners)
        if (runner) state_->runners.insert_or_assign(runner->surfaceKind(), std::move(runner));
}

RefreshScheduler::~RefreshScheduler() {
    std::list<State::Worker> workers;
    {
        std::lock_guard guard(state_->lock);
        // Requested before the workers are stopped and under the lock, so a worker either recorded
        // its outcome earlier or sees the shutdown and records nothing. No new worker can join the
        // list after the swap.
        state_->shutdown.request_stop();
        for (auto& worker : state_->workers) worker.thread.request_stop();
        workers.swap(state_->workers);
    }
    // Joined without the lock: the workers take it on their way out.
    workers.clear();
}

void RefreshScheduler::registerRunner(std::shared_ptr<SurfaceRunner> runner) {
    if (!runner) return;
    std::lock_guard guard(state_->lock);
    // Replaces the runner of the same kind. Jobs already launched keep the one they hold; queued
    // jobs look theirs up at launch and get the new one.
    state_->runners.insert_or_assign(runner->surfaceKind(), std::move(runner));
}

// Returns at once with the job's state; the run itself goes on in the background. If the surface
// has an active job and superseding is not asked for, that job is returned and the new request,
// options and definition are ignored.
JobSnapshot RefreshScheduler::start(const RunRequest& request, const RunStartOptions& options,
                                    const RunDefinitionFingerprint& definition) {
    State& s = *state_;
    std::unique_lock guard(s.lock);
    const SurfaceKey& surface = request.surface;
    // Checked again after each hook, so that overlapping superseding starts never leave a
    // surface with two active jobs.
    for (auto active = s.activeBySurface.find(surface.rawValue); active != s.activeBySurface.end();
         active = s.activeBySurface.find(surface.rawValue)) {
        if (!options.supersedeExisting) return s.jobs.at(active->second).snapshot(0);
        // The id is copied because finishLocked erases the very map entry it comes from and goes
        // on using the id afterwards.
        s.finishLocked(std::string(active->second), JobPhase::superseded, std::nullopt, true);
        if (s.onCancel) {
            // The lock is released so that the hook may call back into the scheduler. Another
            // thread may start a job for the surface meanwhile, hence the new lookup in the loop.
            guard.unlock();
            s.onCancel(surface);
            guard.lock();
        }
    }

    const Timestamp now = Timestamp::now();
    const std::string jobId = newJobId();
    const SurfaceKind kind = surface.kind();
    if (!s.runners.contains(kind)) {
        RunJob failed{
            jobId,
            surface,
            request,
            now,
            s.schemaVersion,
            JobPhase::failed,
            std::nullopt,
            now,
            std::nullopt,
            {},
            {},
            std::nullopt,
            schedulerError("RUNNER_NOT_FOUND",
                           "No runner registered for " + std::string(rawValue(kind)) + ".", false)};
        auto snapshot = failed.snapshot(0);
        // The failed job is kept and can be read by id, but is neither queued nor made active, so
        // the surface stays free and its cached run still shows.
        s.jobs.insert_or_assign(jobId, std::move(failed));
        return snapshot;
    }
    s.jobs.insert_or_assign(jobId, RunJob{jobId,
                                          surface,
                                          request,
                                          now,
                                          s.schemaVersion,
                                          JobPhase::queued,
                                          std::nullopt,
                                          std::nullopt,
                                          std::nullopt,
                                          {},
                                          {},
                                          std::nullopt,
                                          std::nullopt});
    s.activeBySurface.insert_or_assign(surface.rawValue, jobId);
    s.queuedJobIDs.push_back(jobId);
    s.optionsByJob.insert_or_assign(jobId, options);
    s.definitionByJob.insert_or_assign(jobId, definition);
    s.nextSequenceByJob.insert_or_assign(jobId, 1);
    s.appendActivityLocked(jobId, phaseEvent("queued"));
    // Everything the launch reads has to be stored by now: it takes options and definition with
    // operator[], which would silently give defaults for a missing entry.
    s.launchQueuedLocked();
    // Taken after the launch, so with a free slot the caller may already see the job as contacting
    // instead of queued.
    return s.jobs.at(jobId).snapshot(0);
}

std::optional<JobSnapshot> RefreshScheduler::get(const std::string& jobId, std::int64_t since) {
    std::lock_guard guard(state_->lock);
    auto it = state_->jobs.find(jobId);
    if (it == state_->jobs.end()) return std::nullopt;
    return it->second.snapshot(since);
}

// An active job comes first, then the cached run. After a failed or cancelled run the surface
// therefore shows its last completed result, not the failure.
std::optional<JobSnapshot> RefreshScheduler::get(const SurfaceKey& surface, std::int64_t since) {
    std::lock_guard guard(state_->lock);
    if (auto active = state_->activeBySurface.find(surface.rawValue);
        active != state_->activeBySurface.end())
        return state_->jobs.at(active->second).snapshot(since);
    auto cached = state_->resultLocked(surface);
    if (!cached) return std::nullopt;
    // The id is made up and names no entry in `jobs`, so looking it up or cancelling it by id
    // finds nothing.
    return JobSnapshot{"cached:" + surface.rawValue,
                       surface,
                       JobPhase::done,
                       std::nullopt,
                       cached->completedAt,
                       cached->result,
                       {},
                       {},
                       since,
                       cached->receipts,
                       std::nullopt};
}

std::optional<CachedRun> RefreshScheduler::result(const SurfaceKey& surface) {
    std::lock_guard guard(state_->lock);
    return state_->resultLocked(surface);
}

void RefreshScheduler::seedCache(const CachedRun& run) {
    std::lock_guard guard(state_->lock);
    // Overwrites what is cached for the surface without comparing times, so an older run can
    // replace a newer one.
    state_->cachedRuns.insert_or_assign(run.surface.rawValue, run);
    if (state_->cacheStore) state_->cacheStore->saveCachedRun(run);
}

SurfaceLivenessSummary RefreshScheduler::livenessSummary(const std::vector<SurfaceKey>& surfaces) {
    // Held across the whole loop, so all surfaces are seen at one moment; the store reads within
    // it hold up other callers meanwhile.
    std::lock_guard guard(state_->lock);
    std::vector<SurfaceLivenessProjection> projections;
    for (const auto& surface : surfaces) {
        std::optional<JobSnapshot> active;
        if (auto it = state_->activeBySurface.find(surface.rawValue);
            it != state_->activeBySurface.end())
            active = state_->jobs.at(it->second).snapshot(0);
        auto cached = state_->resultLocked(surface);
        std::optional<ReadCursor> cursor;
        if (state_->cacheStore) cursor = state_->cacheStore->readCursor(surface);
        projections.push_back(SurfaceLivenessProjection::project(surface, active, cached, cursor));
    }
    return SurfaceLivenessSummary::make(std::move(projections));
}

// The job is final as soon as this has marked it, without waiting for its runner, whose later
// result is discarded by perform. An unknown id gives nothing.
std::optional<JobSnapshot> RefreshScheduler::cancel(const std::string& jobId) {
    State& s = *state_;
    std::unique_lock guard(s.lock);
    auto it = s.jobs.find(jobId);
    if (it == s.jobs.end()) return std::nullopt;
    const SurfaceKey surface = it->second.surface;
    s.finishLocked(jobId, JobPhase::cancelled,
                   schedulerError("RUN_CANCELLED", "Run cancelled.", true), true);
    if (s.onCancel) {
        guard.unlock();
        s.onCancel(surface);
        guard.lock();
    }
    // The cancelled job's worker launches nothing when it finds the job final, so the freed slot
    // has to be filled here.
    s.launchQueuedLocked();
    return s.jobs.at(jobId).snapshot(0);
}

std::optional<JobSnapshot> RefreshScheduler::cancel(const SurfaceKey& surface) {
    std::string jobId;
    {
        std::lock_guard guard(state_->lock);
        auto active = state_->activeBySurface.find(surface.rawValue);
        if (active == state_->activeBySurface.end()) return std::nullopt;
        // Only the id is taken under the lock; the other overload locks the same non-recursive
        // mutex itself and would deadlock if called with it held.
        jobId = active->second;
    }
    return cancel(jobId);
}

std::optional<std::chrono::nanoseconds> RefreshScheduler::timeLimit(std::optional<double> seconds) {
    // Written as a negated comparison so that NaN also means no limit, like zero and negative
    // values.
    if (!seconds || !(*seconds > 0)) return std::nullopt;
    const double nanoseconds = std::round(*seconds * 1e9);
    // Beyond about a century (or infinite) a deadline could not be placed on the clock; such a
    // run has no limit.
    constexpr double longest = 100.0 * 366 * 86400 * 1e9;
    // The bound is about 3.16e18, below the 9.22e18 that a 64-bit integer holds, so the cast
    // cannot overflow. As an example, 1.5 seconds gives 1,500,000,000 nanoseconds.
    if (!std::isfinite(nanoseconds) || nanoseconds > longest) return std::nullopt;
    return std::chrono::nanoseconds(static_cast<std::int64_t>(nanoseconds));
}

// Counts posts that have a URL, not distinct URLs: two posts with the same one count twice.
std::int64_t RefreshScheduler::sourceCount(const RunResult& result) {
    return std::count_if(result.search.begin(), result.search.end(),
                         [](const XPost& post) { return post.url.has_value(); });
}

// Legs are counted from the events, posts from the result. Three legs started, two done and one
// failed give 2, 1 and 3 in that order, set `partialFailure` and make perform end the job as
// doneWithWarnings.
RunReceipts RefreshScheduler::receipts(const RunResult& result,
                                       const std::vector<RunActivityEvent>& events) {
    auto count = [&](ActivityKind kind) {
        return static_cast<std::int64_t>(
            std::count_if(events.begin(), events.end(),
                          [kind](const RunActivityEvent& event) { return event.kind == kind; }));
    };
    RunReceipts out{count(ActivityKind::legDone),
                    count(ActivityKind::legFailed),
                    count(ActivityKind::legStarted),
                    static_cast<std::int64_t>(result.search.size()),
                    sourceCount(result),
                    false,
                    {},
                    {}};
    if (out.legsFailed > 0) out.extra["partialFailure"] = "true";
    // Comes last because the summarizer reads the counts already filled in above.
    out.extra["effortSummary"] = RunEffortSummarizer::summarize(result, out).text;
    return out;
}

} // namespace quarry
