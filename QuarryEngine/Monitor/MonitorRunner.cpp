/*
 * Sets up the runner, claims a monitor and drives one run through its phases, turning a fault in a
 * phase into a failed result. Both `run` overloads end in `runClaimed`, one taking the claim
 * itself and the other receiving it, because the claim must be held while old records are settled
 * and new ones written. One RunState passes through starting, harvesting, judging and storing,
 * each building on what the earlier ones left there. A phase that returns a result early ends the
 * run. Faults and stops noticed here both close the record through `failed`.
 */
#include "QuarryEngine/Monitor/MonitorRunner.h"

#include <algorithm>
#include <cassert>
#include <exception>

#include "QuarryEngine/Drafting/MonitorOperatorComposer.h"
#include "QuarryEngine/Grok/GrokHealth.h"
#include "QuarryEngine/Grok/GrokPreferences.h"
#include "QuarryEngine/Judge/RelevanceJudge.h"
#include "QuarryEngine/Monitor/MonitorInFlightLock.h"
#include "QuarryEngine/Monitor/MonitorRunState.h"
#include "QuarryEngine/Monitor/RunAuditWriter.h"
#include "QuarryEngine/Monitor/RunLockFile.h"
#include "QuarryEngine/Platform/Crypto.h"
#include "QuarryEngine/Platform/QuarryPaths.h"
#include "QuarryEngine/Search/XSearchService.h"
#include "QuarryEngine/Store/LeadStore.h"

namespace quarry {

// Delegates with a default Environment, whose gaps the next constructor fills.
MonitorRunner::MonitorRunner(std::shared_ptr<LeadStore> store, std::filesystem::path supportFolder,
                             Search search, Compose compose, Judge judge,
                             std::shared_ptr<HarvestCacheStore> harvestCache)
    : MonitorRunner(std::move(store), std::move(supportFolder), std::move(search),
                    std::move(compose), std::move(judge), std::move(harvestCache), Environment{}) {}

// The other constructors end here, so defaults are filled in one place. The body reads the
// members, since the parameters have been moved from.
MonitorRunner::MonitorRunner(std::shared_ptr<LeadStore> store, std::filesystem::path supportFolder,
                             Search search, Compose compose, Judge judge,
                             std::shared_ptr<HarvestCacheStore> harvestCache,
                             Environment environment)
    : store_(std::move(store)), search_(std::move(search)), compose_(std::move(compose)),
      judge_(std::move(judge)), harvestCache_(std::move(harvestCache)),
      supportFolder_(std::move(supportFolder)), env_(std::move(environment)) {
    if (!env_.grokHealth)
        env_.grokHealth = std::make_shared<GrokHealth>(GrokHealth::fileIn(supportFolder_));
    // Must follow the line that ensures `grokHealth`, as the path comes from it. A path the
    // environment already names is kept.
    if (env_.executor.preferencesFile.empty())
        env_.executor.preferencesFile = env_.grokHealth->preferencesFile();
}

// The services arrive by reference but are copied into the callables, so the caller's own objects
// need not outlive the constructor.
MonitorRunner::MonitorRunner(std::shared_ptr<LeadStore> store, std::filesystem::path supportFolder,
                             const XSearchService& xSearch, const MonitorOperatorComposer& composer,
                             const RelevanceJudge& relevanceJudge,
                             std::shared_ptr<HarvestCacheStore> harvestCache)
    : MonitorRunner(
          std::move(store), std::move(supportFolder),
          [xSearch](const XSearchRequest& request, const TurnSink& sink, std::stop_token stop) {
              return xSearch.search(request, sink, stop);
          },
          composeWith(composer), judgeWith(relevanceJudge), std::move(harvestCache)) {}

MonitorRunner::Compose MonitorRunner::composeWith(MonitorOperatorComposer composer) {
    return [composer = std::move(composer)](const MonitorOperatorSuggestRequest& request,
                                            std::stop_token stop) {
        return composer.suggest(request, stop);
    };
}

// The sink in the Judge signature is left unnamed and is not passed on to the judge.
MonitorRunner::Judge MonitorRunner::judgeWith(RelevanceJudge judge) {
    return
        [judge = std::move(judge)](const RelevanceJudgeRequest& request, const TurnSink&,
                                   std::stop_token stop) { return judge.judge(request, {}, stop); };
}

// Dereferenced without a check because the constructor makes sure the pointer is set.
GrokHealth& MonitorRunner::health() const {
    return *env_.grokHealth;
}

// ---- the claim and the run in its phases -------------------------------------------------

std::filesystem::path MonitorRunner::storeFolder() const {
    // Claims are looked up by the folder of the store file, not by `supportFolder_`, so runners
    // that share a store but not a support folder still meet at the same place.
    return store_->filePath().parent_path();
}

// Without a lock from the environment, runners use the one that `MonitorInFlightLock::shared()`
// gives, so they see each other's runs.
MonitorInFlightLock& MonitorRunner::inFlight() const {
    return env_.inFlight ? *env_.inFlight : MonitorInFlightLock::shared();
}

// On success the caller owns the claim and must keep the object alive for as long as the monitor
// is to stay claimed.
std::variant<MonitorClaim, MonitorClaim::Refused>
MonitorRunner::claim(const std::string& monitorId) const {
    return MonitorClaim::take(inFlight(), storeFolder(), monitorId);
}

// Asks by the store's folder, whereas `claimHeldHere` asks only the in-flight lock this runner
// uses.
bool MonitorRunner::claimHeld(const std::string& monitorId) const {
    return MonitorClaim::isHeld(storeFolder(), monitorId);
}

bool MonitorRunner::claimHeldHere(const std::string& monitorId) const {
    return inFlight().isActive(monitorId);
}

// Touches neither the store nor a recorder: the failed record exists only in the returned result,
// starts and ends at `startedAt` and comes with no events.
MonitorRunResult MonitorRunner::refused(const MonitorRunRequest& request, Timestamp startedAt,
                                        const MonitorClaim::Refused& refusal) {
    // Only `unavailable` is a storage error; any other refusal is told as a run already in flight.
    // With no inner error, monitor m1 gives "Could not claim monitor m1 for a run: no lock file".
    ErrorEnvelope error =
        refusal.refusal == MonitorClaim::Refusal::unavailable
            ? ErrorEnvelope::fromCatalog(
                  "STORAGE_LOCK_FAILED",
                  "Could not claim monitor " + request.monitorId + " for a run: " +
                      (refusal.error ? refusal.error->message : std::string("no lock file")))
            : monitorrun::plainError(alreadyInFlightCode, alreadyInFlightMessage);
    MonitorRun run{runId(request.monitorId),
                   request.monitorId,
                   startedAt,
                   startedAt,
                   MonitorRunStatus::failed,
                   "",
                   std::nullopt,
                   std::nullopt,
                   0,
                   0,
                   0,
                   {error},
                   std::nullopt};
    // The record already holds its own copy of the error, so moving `error` out last leaves it
    // whole.
    return MonitorRunResult{false, std::move(run), {}, {}, {}, {}, std::move(error)};
}

MonitorRunResult MonitorRunner::run(const MonitorRunRequest& request, Timestamp now,
                                    const Activity& activity, std::stop_token stop) const {
    // Read before the claim is tried, so a refused run and an accepted one both count from the
    // moment of the call.
    const Timestamp startedAt = env_.clock();
    auto claimed = claim(request.monitorId);
    if (auto* refusal = std::get_if<MonitorClaim::Refused>(&claimed))
        return refused(request, startedAt, *refusal);
    // `claimed` holds the claim until the run has returned.
    return runClaimed(request, now, startedAt, activity, std::move(stop));
}

// For a caller that has claimed the monitor beforehand; the claim is moved in and given up when
// the call is over. The assert disappears under NDEBUG, which is why the parameter may be unused
// and why matching the claim to the request is the caller's duty.
MonitorRunResult MonitorRunner::run([[maybe_unused]] MonitorClaim claim,
                                    const MonitorRunRequest& request, Timestamp now,
                                    const Activity& activity, std::stop_token stop) const {
    // The parameter holds the claim until the run has returned.
    assert(claim.monitorId() == request.monitorId);
    const Timestamp startedAt = env_.clock();
    return runClaimed(request, now, startedAt, activity, std::move(stop));
}

// Expects the monitor's claim to be held by the caller for the whole call; nothing here checks it.
MonitorRunResult MonitorRunner::runClaimed(const MonitorRunRequest& request, Timestamp now,
                                           Timestamp startedAt, const Activity& activity,
                                           std::stop_token stop) const {
    // Records left running by a process that has ended are settled before this run counts
    // them (the health gate reads the history).
    RunLockFile::settleInterrupted(*store_, supportFolder_, request.monitorId, startedAt);
    // One overall deadline and one for a silent agent, which end the run as cancelling does.
    RunDeadline deadline(env_.limits ? env_.limits() : RunLimits::load(supportFolder_),
                         std::move(stop));
    // Declared after `deadline` because the state keeps a reference to it and takes its stop
    // token; the reverse order would leave that reference dangling on the way out.
    RunState state(request, deadline, now, startedAt, activity, env_.clock);
    try {
        // Loaded inside the try, so a fault here becomes a failed run too. At that point
        // `state.run` is still empty and `failed` builds the record itself.
        state.preferences = env_.preferences
                                ? env_.preferences()
                                : GrokPreferencesFile::load(env_.grokHealth->preferencesFile());
        // The phases in order; each but the last hands back a result only when the run ends
        // early.
        if (auto early = starting(state)) return std::move(*early);
        // A stop during `starting` does not make that phase return early, so it is caught here,
        // before any harvesting, and the record just stored as running is closed.
        if (auto early = cancelledIfStopped(state)) return std::move(*early);
        if (auto early = harvesting(state)) return std::move(*early);
        if (auto early = judging(state)) return std::move(*early);
        return storing(state);
    } catch (const std::exception& e) {
        // A fault inside one run must not leave its record running or escape to the caller.
        return failed(state, monitorrun::plainError("MONITOR_RUN_FAILED", e.what()));
    } catch (...) {
        // Something thrown that is not a std::exception has no message to pass on, hence the fixed
        // text.
        return failed(state, monitorrun::plainError("MONITOR_RUN_FAILED", "Monitor run failed."));
    }
}

// ---- the early ends: a failure, a stop ---------------------------------------------------

MonitorRunResult MonitorRunner::failed(RunState& state, const ErrorEnvelope& error) const {
    MonitorRun& run = state.run;
    // An empty id means the run broke off before `starting` had set a record. Otherwise the
    // existing id is kept, so the save concerns the same run that was stored as running.
    if (run.id.empty()) {
        run = MonitorRun{runId(state.request.monitorId),
                         state.request.monitorId,
                         state.startedAt,
                         std::nullopt,
                         MonitorRunStatus::failed,
                         "",
                         std::nullopt,
                         std::nullopt,
                         0,
                         0,
                         0,
                         {},
                         std::nullopt};
    }
    // With a start at 100 s and a clock now showing 97 s, the finish becomes 100 s and the
    // duration 0, not -3.
    const Timestamp finished = std::max(env_.clock(), state.startedAt);
    run.finishedAt = finished;
    run.durationSeconds = finished.secondsSince(state.startedAt);
    run.status = MonitorRunStatus::failed;
    // Replaces any errors gathered so far, while counts already on the record stay as they are.
    run.errors = {error};
    // The state, and with it the run's lock, is still alive during this save.
    monitorrun::saveEndedRun(*store_, run);
    // No leg is named, because the fault or stop may come from any phase.
    state.recorder.record(ActivityKind::legFailed, std::nullopt, error.message);
    state.recorder.record(ActivityKind::phaseChanged, std::nullopt, "failed");
    return state.result(false, error);
}

std::optional<MonitorRunResult> MonitorRunner::cancelledIfStopped(RunState& state) const {
    if (!state.stop.stop_requested()) return std::nullopt;
    // Asked first because an expired limit raises the same stop token as a cancel; without this
    // check a run that ran out of time would be reported as RUN_CANCELLED.
    if (auto expired = state.deadline.expired()) {
        monitorrun::logRun("monitor=" + state.request.monitorId + " stopped: " + expired->message);
        return failed(state, *expired);
    }
    monitorrun::logRun("monitor=" + state.request.monitorId + " cancelled");
    return failed(state, ErrorEnvelope::fromCatalog("RUN_CANCELLED", "Run cancelled."));
}

// ---- post rules of the run phases --------------------------------------------------------

std::string MonitorRunner::runId(const std::string& monitorId) {
    // The random UUID keeps two runs of one monitor apart. The monitor's id goes through
    // `fileName` first, since the run id is handed with a folder to the lock and the audit.
    return "monitor-run-" + QuarryPaths::fileName(monitorId) + "-" + Crypto::randomUUID();
}

// Forwards to the audit writer without a time, where `storing` passes the environment's clock.
void MonitorRunner::writeRunAudit(const std::filesystem::path& auditFolder,
                                  const std::string& runId, const std::string& monitorId,
                                  const std::string& query, const std::string& mode,
                                  const std::vector<TweetData>& tweets,
                                  const std::map<std::string, RelevanceDecision>& decisions,
                                  const std::vector<TweetData>& quarantined,
                                  const std::optional<HarvestRunReceipt>& harvest) {
    RunAuditWriter::write(auditFolder, runId, monitorId, query, mode, tweets, decisions,
                          quarantined, harvest);
}

// The shared rule takes economy mode as a callable, so the plain flag is wrapped, captured by
// value.
MonitorRunPosts::JudgePartition
MonitorRunner::partitionForJudge(const std::vector<TweetData>& posts, std::string_view find,
                                 bool economyMode) {
    return MonitorRunPosts::partitionForJudge(posts, find, [economyMode] { return economyMode; });
}

} // namespace quarry
