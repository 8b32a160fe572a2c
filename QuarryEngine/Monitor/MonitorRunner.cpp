#include "QuarryEngine/Monitor/MonitorRunner.h"

#include <algorithm>
#include <cassert>
#include <chrono>
#include <set>

#include "QuarryCore/Monitor/RetrievalClusterPlanner.h"
#include "QuarryCore/Post/Snowflake.h"
#include "QuarryCore/Run/SurfaceKey.h"
#include "QuarryCore/Text/Text.h"
#include "QuarryEngine/Drafting/MonitorOperatorComposer.h"
#include "QuarryEngine/Grok/GrokHealth.h"
#include "QuarryEngine/Grok/GrokPreferences.h"
#include "QuarryEngine/Harvest/HarvestPlanner.h"
#include "QuarryEngine/Judge/RelevanceJudge.h"
#include "QuarryEngine/Monitor/MonitorInFlightLock.h"
#include "QuarryEngine/Monitor/MonitorRunActivityRecorder.h"
#include "QuarryEngine/Monitor/RunAuditWriter.h"
#include "QuarryEngine/Monitor/RunLockFile.h"
#include "QuarryEngine/Monitor/YieldCadence.h"
#include "QuarryEngine/Platform/Crypto.h"
#include "QuarryEngine/Platform/QYLog.h"
#include "QuarryEngine/Platform/QuarryPaths.h"
#include "QuarryEngine/Search/XSearchService.h"
#include "QuarryEngine/Store/LeadStore.h"

namespace quarry {

namespace {

void logRun(const std::string& message) {
    QYLog::shared().log("run", message);
}

// Saves the record of a run that ends in failure. The caller is told the run's own error; a
// record that could not be saved as well goes to the log, as nothing else would show it.
void saveEndedRun(LeadStore& store, const MonitorRun& run) {
    if (auto saved = store.saveRun(run); !saved.ok())
        logRun("run=" + run.id + " record not saved: " + saved.error().message);
}

ErrorEnvelope plainError(std::string code, std::string message) {
    return ErrorEnvelope::plain(std::move(code), std::move(message), true);
}

std::int64_t wholeMs(Timestamp t) {
    return t.microsecondsSince1970() / 1000;
}

std::string plural(std::int64_t n, const std::string& one, const std::string& many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

bool idOrderLess(const CaughtPost& a, const CaughtPost& b) {
    return a.id < b.id;
}

// Adds to `kept` the decisions for posts of `asked`, one per post, and returns the posts of
// `asked` that got none. A decision for a post not asked about is dropped.
std::vector<TweetData> withoutVerdict(const std::vector<TweetData>& asked,
                                      const std::vector<RelevanceDecision>& decisions,
                                      std::vector<RelevanceDecision>& kept) {
    std::map<std::string_view, const RelevanceDecision*> byId;
    for (const RelevanceDecision& d : decisions) byId.try_emplace(d.postId, &d);
    std::vector<TweetData> missing;
    for (const TweetData& post : asked) {
        auto found = byId.find(post.postId);
        if (found == byId.end()) {
            missing.push_back(post);
            continue;
        }
        kept.push_back(*found->second);
        byId.erase(found);
    }
    return missing;
}

} // namespace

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

MonitorRunner::MonitorRunner(std::shared_ptr<LeadStore> store, std::filesystem::path supportFolder,
                             Search search, Compose compose, Judge judge,
                             std::shared_ptr<HarvestCacheStore> harvestCache)
    : MonitorRunner(std::move(store), std::move(supportFolder), std::move(search),
                    std::move(compose), std::move(judge), std::move(harvestCache), Environment{}) {}

MonitorRunner::MonitorRunner(std::shared_ptr<LeadStore> store, std::filesystem::path supportFolder,
                             Search search, Compose compose, Judge judge,
                             std::shared_ptr<HarvestCacheStore> harvestCache,
                             Environment environment)
    : store_(std::move(store)), search_(std::move(search)), compose_(std::move(compose)),
      judge_(std::move(judge)), harvestCache_(std::move(harvestCache)),
      supportFolder_(std::move(supportFolder)), env_(std::move(environment)) {
    if (!env_.grokHealth)
        env_.grokHealth = std::make_shared<GrokHealth>(GrokHealth::fileIn(supportFolder_));
    if (env_.executor.preferencesFile.empty())
        env_.executor.preferencesFile = env_.grokHealth->preferencesFile();
}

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

MonitorRunner::Judge MonitorRunner::judgeWith(RelevanceJudge judge) {
    return
        [judge = std::move(judge)](const RelevanceJudgeRequest& request, const TurnSink&,
                                   std::stop_token stop) { return judge.judge(request, {}, stop); };
}

GrokHealth& MonitorRunner::health() const {
    return *env_.grokHealth;
}

std::string MonitorRunner::runId(const std::string& monitorId) {
    return "monitor-run-" + QuarryPaths::fileName(monitorId) + "-" + Crypto::randomUUID();
}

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

MonitorRunPosts::JudgePartition
MonitorRunner::partitionForJudge(const std::vector<TweetData>& posts, std::string_view find,
                                 bool economyMode) {
    return MonitorRunPosts::partitionForJudge(posts, find, [economyMode] { return economyMode; });
}

std::string MonitorRunner::effectiveQuery(const Monitor& monitor, const std::string& model,
                                          bool fresh, std::stop_token stop) const {
    if (monitor.operators) {
        std::string stored = Text::trimWhitespaceAndNewlines(*monitor.operators);
        if (!stored.empty()) return stored;
    }
    if (compose_) {
        MonitorOperatorSuggestResult composed = compose_(
            MonitorOperatorSuggestRequest{monitor.find, monitor.filters, model, fresh}, stop);
        if (composed.operators) {
            std::string text = Text::trimWhitespaceAndNewlines(*composed.operators);
            if (!text.empty()) return text;
        }
    }
    return MonitorOperatorComposer::deterministicOperators(monitor.find, monitor.filters);
}

// ---- entry -------------------------------------------------------------------------------

std::filesystem::path MonitorRunner::storeFolder() const {
    return store_->filePath().parent_path();
}

MonitorInFlightLock& MonitorRunner::inFlight() const {
    return env_.inFlight ? *env_.inFlight : MonitorInFlightLock::shared();
}

std::variant<MonitorClaim, MonitorClaim::Refused>
MonitorRunner::claim(const std::string& monitorId) const {
    return MonitorClaim::take(inFlight(), storeFolder(), monitorId);
}

bool MonitorRunner::claimHeld(const std::string& monitorId) const {
    return MonitorClaim::isHeld(storeFolder(), monitorId);
}

bool MonitorRunner::claimHeldHere(const std::string& monitorId) const {
    return inFlight().isActive(monitorId);
}

MonitorRunResult MonitorRunner::refused(const MonitorRunRequest& request, Timestamp startedAt,
                                        const MonitorClaim::Refused& refusal) {
    ErrorEnvelope error =
        refusal.refusal == MonitorClaim::Refusal::unavailable
            ? ErrorEnvelope::fromCatalog(
                  "STORAGE_LOCK_FAILED",
                  "Could not claim monitor " + request.monitorId + " for a run: " +
                      (refusal.error ? refusal.error->message : std::string("no lock file")))
            : plainError(alreadyInFlightCode, alreadyInFlightMessage);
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
    return MonitorRunResult{false, std::move(run), {}, {}, {}, {}, std::move(error)};
}

MonitorRunResult MonitorRunner::run(const MonitorRunRequest& request, Timestamp now,
                                    const Activity& activity, std::stop_token stop) const {
    const Timestamp startedAt = env_.clock();
    auto claimed = claim(request.monitorId);
    if (auto* refusal = std::get_if<MonitorClaim::Refused>(&claimed))
        return refused(request, startedAt, *refusal);
    // `claimed` holds the claim until the run has returned.
    return runClaimed(request, now, startedAt, activity, std::move(stop));
}

MonitorRunResult MonitorRunner::run([[maybe_unused]] MonitorClaim claim,
                                    const MonitorRunRequest& request, Timestamp now,
                                    const Activity& activity, std::stop_token stop) const {
    // The parameter holds the claim until the run has returned.
    assert(claim.monitorId() == request.monitorId);
    const Timestamp startedAt = env_.clock();
    return runClaimed(request, now, startedAt, activity, std::move(stop));
}

MonitorRunResult MonitorRunner::runClaimed(const MonitorRunRequest& request, Timestamp now,
                                           Timestamp startedAt, const Activity& activity,
                                           std::stop_token stop) const {
    // Records left running by a process that has ended are settled before this run counts
    // them (the health gate reads the history).
    RunLockFile::settleInterrupted(*store_, supportFolder_, request.monitorId, startedAt);
    // One overall deadline and one for a silent agent, which end the run as cancelling does.
    RunDeadline deadline(env_.limits ? env_.limits() : RunLimits::load(supportFolder_),
                         std::move(stop));
    RunState state(request, deadline, now, startedAt, activity, env_.clock);
    try {
        state.preferences = env_.preferences
                                ? env_.preferences()
                                : GrokPreferencesFile::load(env_.grokHealth->preferencesFile());
        return entry(state);
    } catch (const std::exception& e) {
        // A fault inside one run must not leave its record running or escape to the caller.
        return failed(state, plainError("MONITOR_RUN_FAILED", e.what()));
    } catch (...) {
        return failed(state, plainError("MONITOR_RUN_FAILED", "Monitor run failed."));
    }
}

MonitorRunResult MonitorRunner::failed(RunState& state, const ErrorEnvelope& error) const {
    MonitorRun& run = state.run;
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
    const Timestamp finished = std::max(env_.clock(), state.startedAt);
    run.finishedAt = finished;
    run.durationSeconds = finished.secondsSince(state.startedAt);
    run.status = MonitorRunStatus::failed;
    run.errors = {error};
    saveEndedRun(*store_, run);
    state.recorder.record(ActivityKind::legFailed, std::nullopt, error.message);
    state.recorder.record(ActivityKind::phaseChanged, std::nullopt, "failed");
    return state.result(false, error);
}

std::optional<MonitorRunResult> MonitorRunner::cancelledIfStopped(RunState& state) const {
    if (!state.stop.stop_requested()) return std::nullopt;
    if (auto expired = state.deadline.expired()) {
        logRun("monitor=" + state.request.monitorId + " stopped: " + expired->message);
        return failed(state, *expired);
    }
    logRun("monitor=" + state.request.monitorId + " cancelled");
    return failed(state, ErrorEnvelope::fromCatalog("RUN_CANCELLED", "Run cancelled."));
}

MonitorRunResult MonitorRunner::entry(RunState& state) const {
    const MonitorRunRequest& request = state.request;
    MonitorRunActivityRecorder& recorder = state.recorder;
    auto refusedRecord = [&](Timestamp finishedAt, const ErrorEnvelope& error) {
        return MonitorRun{runId(request.monitorId),
                          request.monitorId,
                          state.startedAt,
                          finishedAt,
                          MonitorRunStatus::failed,
                          "",
                          std::nullopt,
                          std::nullopt,
                          0,
                          0,
                          0,
                          {error},
                          std::nullopt};
    };
    recorder.record(ActivityKind::phaseChanged, std::nullopt, "queued");

    const GrokCallBudget budget = GrokCallBudget::inForce(GrokPreferencesFile::currentBudget(),
                                                          state.preferences.economyMode);
    GrokHealthGateDecision gate = health().gateDecision(request.force, budget, store_->runs());
    if (!gate.allowed) {
        const bool blocked = gate.snapshot.quotaBlocked || gate.snapshot.circuitOpen;
        ErrorEnvelope error = ErrorEnvelope::fromCatalog(
            blocked ? "GROK_QUOTA_EXCEEDED" : "GROK_RUN_FAILED",
            gate.reason.value_or("Monitors are paused until Grok is available again."));
        state.run = refusedRecord(std::max(env_.clock(), state.startedAt), error);
        saveEndedRun(*store_, state.run);
        recorder.record(ActivityKind::phaseChanged, std::nullopt, "failed");
        recorder.record(ActivityKind::legFailed, "grok", error.message);
        return state.result(false, error);
    }

    std::optional<Monitor> loaded = store_->monitor(request.monitorId);
    if (!loaded) {
        ErrorEnvelope error = ErrorEnvelope::fromCatalog("MONITOR_NOT_FOUND",
                                                         "Monitor not found: " + request.monitorId);
        // Not stored: there is no monitor to hold it.
        state.run = refusedRecord(state.startedAt, error);
        recorder.record(ActivityKind::phaseChanged, std::nullopt, "failed");
        recorder.record(ActivityKind::legFailed, "monitor", error.message);
        return state.result(false, error);
    }
    state.monitor = std::move(*loaded);
    const Monitor& monitor = state.monitor;
    logRun("monitor=" + monitor.id + " name=" + monitor.name + " start");
    recorder.record(ActivityKind::legStarted, "operators", "Preparing X operators");

    const auto composeStart = std::chrono::steady_clock::now();
    state.effectiveQuery = effectiveQuery(monitor, request.model, request.fresh, state.stop);
    const auto composeMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                               std::chrono::steady_clock::now() - composeStart)
                               .count();
    if (!Text::isBlank(state.effectiveQuery)) {
        logRun("monitor=" + monitor.id + " operators(" + std::to_string(composeMs) +
               "ms): " + state.effectiveQuery);
    } else {
        logRun("monitor=" + monitor.id + " WARNING compose returned EMPTY query after " +
               std::to_string(composeMs) + "ms \u2014 search will match nothing");
    }
    recorder.record(ActivityKind::legDone, "operators", "X operators ready", state.effectiveQuery);

    state.run = MonitorRun{runId(monitor.id),
                           monitor.id,
                           state.startedAt,
                           std::nullopt,
                           MonitorRunStatus::running,
                           state.effectiveQuery,
                           std::nullopt,
                           std::nullopt,
                           0,
                           0,
                           0,
                           {},
                           std::nullopt};
    state.lock = RunLockFile::hold(supportFolder_, state.run.id);
    // A stopped composer gave the fallback, which a cancelled run does not keep.
    const bool keepComposed = !Text::isBlank(state.effectiveQuery) &&
                              (!monitor.operators || Text::isBlank(*monitor.operators)) &&
                              !state.stop.stop_requested();
    // The running record and the composed operators in one write.
    bool composedKept = false;
    auto recorded = store_->recordRun(
        monitor.id, {}, state.startedAt, state.run,
        [&](const std::vector<CaughtPostUpsertResult>&, Monitor* stored, MonitorRun&) {
            composedKept = keepComposed && stored && keepComposedOperators(state, *stored);
            return composedKept;
        });
    if (composedKept && recorded.ok())
        logRun("monitor=" + monitor.id + " persisted composed operators");
    recorder.record(ActivityKind::phaseChanged, std::nullopt, "running");

    if (auto early = cancelledIfStopped(state)) return std::move(*early);
    if (auto early = harvest(state)) return std::move(*early);
    if (auto early = judging(state)) return std::move(*early);
    return storing(state);
}

bool MonitorRunner::keepComposedOperators(const RunState& state, Monitor& stored) {
    // On the monitor as stored now, not the copy loaded at the start: an edit made while the
    // composer worked survives, and a monitor deleted meanwhile stays deleted.
    if (stored.operators && !Text::isBlank(*stored.operators)) return false;
    stored.operators = state.effectiveQuery;
    stored.updatedAt = state.startedAt;
    return true;
}

// ---- harvest -----------------------------------------------------------------------------

std::optional<MonitorRunResult> MonitorRunner::harvest(RunState& state) const {
    const Monitor& monitor = state.monitor;
    const MonitorRunRequest& request = state.request;
    MonitorRunActivityRecorder& recorder = state.recorder;
    const std::string& query = state.effectiveQuery;
    // Planning, the assembly ceiling and new slices follow the real clock, so that a staggered
    // pass never plans or accepts posts from beyond the moment the run really happens.
    const Timestamp clockNow = state.startedAt;

    const bool incremental = monitor.lastHarvestedId && !monitor.lastHarvestedId->empty();
    state.mode = incremental ? "incremental" : "window";
    state.budget = GrokCallBudget::inForce(GrokPreferencesFile::currentBudget(),
                                           state.preferences.economyMode);
    GrokHealth::HarvestMode healthMode =
        incremental ? GrokHealth::HarvestMode(GrokHealth::Incremental{*monitor.lastHarvestedId})
                    : GrokHealth::HarvestMode(GrokHealth::Window{firstRunLookbackSeconds});
    std::int64_t rungBudget =
        std::min(GrokHealth::effectiveMaxRungs(healthMode, clockNow, state.budget), rungCap);
    rungBudget = std::max<std::int64_t>(rungBudget, 1);

    std::vector<HarvestCall> planned;
    if (incremental) {
        planned = HarvestPlanner::incremental(query, *monitor.lastHarvestedId, clockNow,
                                              postsPerCall, rungBudget);
    } else {
        planned.push_back(HarvestCall{query, postsPerCall, std::nullopt, std::nullopt});
        const std::int64_t steps = firstRunLookbackSeconds / rungStepSeconds;
        const std::int64_t rungs = std::min(rungBudget - 1, steps);
        for (std::int64_t i = 1; i <= rungs; ++i) {
            Timestamp moment = clockNow.addingSeconds(-static_cast<double>(i * rungStepSeconds));
            std::string id = Snowflake::lowerBoundId(moment);
            planned.push_back(HarvestCall{HarvestPlanner::append(query, "max_id:" + id),
                                          postsPerCall, id, std::nullopt});
        }
    }
    const std::vector<HarvestSlice> pending =
        monitor.pendingHarvestSlices.value_or(std::vector<HarvestSlice>{});
    std::vector<HarvestCall> calls;
    for (const HarvestSlice& slice : pending)
        calls.push_back(HarvestPlanner::call(slice, query, postsPerCall));
    calls.insert(calls.end(), planned.begin(), planned.end());
    calls = HarvestPlanner::dedupeCalls(calls);

    if (auto cluster = RetrievalClusterPlanner::cluster(monitor, store_->monitors(),
                                                        clusterSimilarityThreshold))
        state.clusterId = cluster->id;

    const std::int64_t interval = monitor.schedule.effectiveIntervalSeconds
                                      ? *monitor.schedule.effectiveIntervalSeconds
                                      : YieldCadence::baseInterval(monitor.schedule.kind)
                                            .value_or(state.budget.minIntervalSeconds);
    const std::int64_t bucket = HarvestCacheStore::cadenceBucket(state.now, interval);

    const auto callCount = static_cast<std::int64_t>(calls.size());
    recorder.record(ActivityKind::legStarted, "search",
                    "Sweeping X for the newest posts (up to " +
                        plural(callCount, "search", "searches") + ")",
                    query);
    const std::int64_t harvestTurns = state.preferences.economyMode ? 1 : 2;

    // A shared harvest needs its receipt; an empty list without one is no harvest at all, so a
    // member whose own searches then fail ends failed instead of succeeding on nothing.
    std::optional<std::vector<TweetData>> shared = request.harvestedPosts;
    if (shared && shared->empty() && !request.sharedHarvestReceipt) shared.reset();

    if (shared && request.sharedHarvestReceipt) {
        const HarvestRunReceipt& receipt = *request.sharedHarvestReceipt;
        recorder.record(ActivityKind::legDone, "search",
                        "Using " + std::to_string(shared->size()) +
                            " posts from shared cluster harvest",
                        query);
        HarvestExecutor::Outcome& o = state.outcome;
        o.plannedCallCount = receipt.searchCallsPlanned;
        o.executedCallCount = receipt.searchCallsExecuted;
        o.cacheHits = receipt.harvestCacheHits;
        o.cacheMisses = receipt.harvestCacheMisses;
        o.rungSuccessCount = receipt.rungSuccessCount;
        o.rungFailCount = receipt.rungFailCount;
        o.pendingSlices = pending;
        o.headRungSucceeded = receipt.headHwmAdvanced;
        o.anyRungFailed = receipt.incompleteHarvest;
        o.incompleteHarvest = receipt.incompleteHarvest;
    } else {
        HarvestExecutor executor(search_, harvestCache_, supportFolder_, env_.executor);
        HarvestExecutor::Request work;
        work.operators = query;
        work.plannedCalls = calls;
        work.pendingSlices = pending;
        work.monitorId = monitor.id;
        work.model = request.model;
        work.fresh = request.fresh;
        work.harvestMaxTurns = harvestTurns;
        work.cadenceBucket = bucket;
        work.cacheTTLSeconds = interval;
        work.now = clockNow;
        work.emitActivity = [&recorder](const RunActivityEvent& e) { recorder.forward(e); };
        work.emitGrok = [&recorder](const ACPTurnEvent& e, std::string_view label) {
            recorder.grok(e, std::string(label));
        };
        work.stop = state.stop;
        state.outcome = executor.execute(work);
        // A search the stop cut short failed: that failure must read as the cancellation it is.
        if (auto cancelled = cancelledIfStopped(state)) return cancelled;
    }

    // Assembly.
    const std::int64_t ceiling = wholeMs(clockNow) + MonitorRunPosts::clockAllowanceMs;
    const std::optional<std::int64_t> minViews = monitor.filters.minViews;
    auto passesViews = [&](const TweetData& post) {
        return !minViews || post.views.value_or(-1) >= *minViews;
    };
    std::set<std::string> seen;
    std::set<std::string> outside;
    if (shared) {
        state.postsSampled = static_cast<std::int64_t>(shared->size());
        for (const TweetData& post : *shared)
            if (passesViews(post) && seen.insert(post.postId).second)
                state.assembled.push_back(post);
    }
    bool anySucceeded = false;
    for (const HarvestRungOutcome& rung : state.outcome.rungOutcomes) {
        const XSearchResult& result = rung.result;
        if (!result.success) {
            recorder.record(ActivityKind::legFailed, "search",
                            "Search hit a snag: " +
                                (result.error ? result.error->message : std::string("unknown")),
                            rung.call.query);
            continue;
        }
        anySucceeded = true;
        if (!rung.fromCache && result.harvestBackend == "grok") state.grokAnswered = true;
        state.postsSampled +=
            result.sampled.value_or(static_cast<std::int64_t>(result.posts.size()));
        for (const XPost& x : result.posts) {
            TweetData post = tweetData(x);
            if (assemblyAccepts(post, rung.call, ceiling)) {
                if (passesViews(post) && seen.insert(post.postId).second)
                    state.assembled.push_back(std::move(post));
            } else if (outside.insert(post.postId).second) {
                state.quarantined.push_back(std::move(post));
            }
        }
    }
    // A post outside one search's window that another search took is no stray.
    std::erase_if(state.quarantined,
                  [&](const TweetData& post) { return seen.contains(post.postId); });
    const auto found = static_cast<std::int64_t>(state.assembled.size());
    if (state.assembled.size() > assembledPostCap) capAssembled(state);

    if (!shared && !anySucceeded) {
        const auto& rungs = state.outcome.rungOutcomes;
        ErrorEnvelope error =
            !rungs.empty() && !rungs.back().result.success && rungs.back().result.error
                ? *rungs.back().result.error
                : plainError("X_SEARCH_ERROR", "X search failed");
        MonitorRun& run = state.run;
        const Timestamp finished = std::max(env_.clock(), state.startedAt);
        run.finishedAt = finished;
        run.status = MonitorRunStatus::failed;
        run.durationSeconds = finished.secondsSince(state.startedAt);
        run.postsSampled = state.postsSampled;
        run.postsReturned = 0;
        run.errors = {error};
        saveEndedRun(*store_, run);
        recorder.record(ActivityKind::legFailed, "search", error.message, query);
        recorder.record(ActivityKind::phaseChanged, std::nullopt, "failed");
        return state.result(false, error);
    }
    carryUnjudged(state);
    const auto count = static_cast<std::int64_t>(state.assembled.size());
    std::string detail = "Found " + std::to_string(found) + " posts across " +
                         std::to_string(state.outcome.executedCallCount) + " of " +
                         std::to_string(state.outcome.plannedCallCount) +
                         " searches, removing duplicates";
    if (state.knownSetAside > 0 || state.leftForNextRun > 0) {
        detail += "; ";
        if (state.knownSetAside > 0)
            detail += std::to_string(state.knownSetAside) + " already kept, ";
        detail += "judging " + std::to_string(count) + " now";
        if (state.leftForNextRun > 0)
            detail += ", " + std::to_string(state.leftForNextRun) + " left for the next run";
    }
    if (!state.carriedIds.empty())
        detail += "; judging again " +
                  plural(static_cast<std::int64_t>(state.carriedIds.size()), "post", "posts") +
                  " an earlier run left unjudged";
    recorder.record(ActivityKind::legDone, "search", detail, query,
                    EventProgress{count, static_cast<std::int64_t>(assembledPostCap)});
    return std::nullopt;
}

void MonitorRunner::carryUnjudged(RunState& state) const {
    if (!state.monitor.unjudgedPosts) return;
    std::set<std::string> assembled;
    for (const TweetData& post : state.assembled) assembled.insert(post.postId);
    for (const TweetData& post : *state.monitor.unjudgedPosts) {
        // Kept by this monitor meanwhile: judged after all.
        auto known = store_->caughtPost(post.postId);
        if (known && std::find(known->monitorIds.begin(), known->monitorIds.end(),
                               state.monitor.id) != known->monitorIds.end())
            continue;
        if (!state.carriedIds.insert(post.postId).second) continue;
        // Judged whatever this harvest made of it: out of its window, quarantined or not found.
        if (assembled.insert(post.postId).second) state.assembled.push_back(post);
        std::erase_if(state.quarantined,
                      [&](const TweetData& q) { return q.postId == post.postId; });
    }
    if (!state.carriedIds.empty())
        logRun("monitor=" + state.monitor.id + " judging again " +
               std::to_string(state.carriedIds.size()) + " posts an earlier run left unjudged");
}

void MonitorRunner::capAssembled(RunState& state) const {
    MonitorRunPosts::sortNewestFirst(state.assembled);
    // Posts this monitor keeps already were judged before: they take no place under the cap,
    // so a harvest that offers them again still reaches the posts it has not judged.
    std::vector<TweetData> unknown;
    unknown.reserve(state.assembled.size());
    for (TweetData& post : state.assembled) {
        auto known = store_->caughtPost(post.postId);
        if (known && std::find(known->monitorIds.begin(), known->monitorIds.end(),
                               state.monitor.id) != known->monitorIds.end()) {
            ++state.knownSetAside;
            continue;
        }
        unknown.push_back(std::move(post));
    }
    state.assembled = std::move(unknown);
    if (state.assembled.size() <= assembledPostCap) return;
    // The oldest are judged now and the newest wait for the next run: the mark then moves up to
    // the newest post judged, with every post below it judged and every one left above it.
    const auto over = static_cast<std::ptrdiff_t>(state.assembled.size() - assembledPostCap);
    state.leftForNextRun = over;
    for (std::ptrdiff_t i = 0; i < over; ++i)
        if (!Snowflake::isNewer(state.assembled[static_cast<std::size_t>(i)].postId,
                                state.monitor.lastHarvestedId))
            state.leftBelowMark = true;
    state.assembled.erase(state.assembled.begin(), state.assembled.begin() + over);
    logRun("monitor=" + state.monitor.id + " judging " + std::to_string(assembledPostCap) +
           " oldest posts, " + std::to_string(over) + " left for the next run, " +
           std::to_string(state.knownSetAside) + " already kept");
}

// ---- judging -----------------------------------------------------------------------------

std::optional<MonitorRunResult> MonitorRunner::judging(RunState& state) const {
    MonitorRunActivityRecorder& recorder = state.recorder;
    recorder.record(ActivityKind::legStarted, "relevance",
                    "Reading each post and judging real intent");
    const bool economy = state.preferences.economyMode;
    const std::size_t batchSize = economy ? economyJudgeBatchSize : judgeBatchSize;
    MonitorRunPosts::JudgePartition partition =
        partitionForJudge(state.assembled, state.monitor.find, economy);
    state.decisions = std::move(partition.autoNoise);

    std::vector<std::vector<TweetData>> batches;
    for (std::size_t at = 0; at < partition.judge.size(); at += batchSize) {
        auto end = std::min(partition.judge.size(), at + batchSize);
        batches.emplace_back(partition.judge.begin() + static_cast<std::ptrdiff_t>(at),
                             partition.judge.begin() + static_cast<std::ptrdiff_t>(end));
    }
    const auto batchCount = static_cast<std::int64_t>(batches.size());
    std::int64_t succeeded = 0;
    std::optional<ErrorEnvelope> lastError;
    const TurnSink sink = [&recorder](const ACPTurnEvent& e) { recorder.grok(e, "relevance"); };
    const Judge judge = batches.empty() || !env_.judgeForRun ? judge_ : env_.judgeForRun();
    std::int64_t judged = 0;
    for (std::int64_t k = 0; k < batchCount && !state.stop.stop_requested(); ++k) {
        const auto& batch = batches[static_cast<std::size_t>(k)];
        const std::string group = std::to_string(k + 1);
        if (batchCount >= 2)
            recorder.record(ActivityKind::legProgress, "relevance",
                            "Judging " + std::to_string(batch.size()) + " posts (group " + group +
                                " of " + std::to_string(batchCount) + ")");
        RelevanceJudgeResult result = judge(
            RelevanceJudgeRequest::make(state.monitor, batch, k, k == 0 && state.request.fresh),
            sink, state.stop);
        std::optional<ErrorEnvelope> error = result.error;
        std::vector<RelevanceDecision> verdicts;
        std::vector<TweetData> missing = batch;
        if (result.success) {
            missing = withoutVerdict(batch, result.decisions, verdicts);
            if (!missing.empty() && !state.stop.stop_requested()) {
                // A judge that skipped posts is asked once more, for those alone.
                logRun("monitor=" + state.monitor.id + " judge gave no verdict for " +
                       std::to_string(missing.size()) + "/" + std::to_string(batch.size()) +
                       " posts of group " + group + "; asking again");
                recorder.record(
                    ActivityKind::legProgress, "relevance",
                    "Asking again for " +
                        plural(static_cast<std::int64_t>(missing.size()), "post", "posts") +
                        " of group " + group + " the judge did not answer");
                RelevanceJudgeResult again =
                    judge(RelevanceJudgeRequest::make(state.monitor, missing, k, false), sink,
                          state.stop);
                error = again.error;
                if (again.success) missing = withoutVerdict(missing, again.decisions, verdicts);
            }
        }
        judged += static_cast<std::int64_t>(verdicts.size());
        state.decisions.insert(state.decisions.end(), verdicts.begin(), verdicts.end());
        if (missing.empty()) {
            ++succeeded;
            continue;
        }
        // Posts still without a verdict are unjudged: the batch fails for them, so the run says
        // so and the mark stays below them.
        if (result.success) {
            std::string message = "The judge gave no verdict for " +
                                  std::to_string(missing.size()) + " of " +
                                  plural(static_cast<std::int64_t>(batch.size()), "post", "posts") +
                                  ", even when asked again";
            if (error) message += " (" + error->message + ")";
            error = plainError("RELEVANCE_JUDGE_FAILED", message + ".");
        }
        recorder.record(ActivityKind::legFailed, "relevance",
                        "Judging group " + group +
                            " hit a snag: " + (error ? error->message : std::string("unknown")));
        lastError = error;
        state.unjudged += static_cast<std::int64_t>(missing.size());
        state.unjudgedPosts.insert(state.unjudgedPosts.end(), missing.begin(), missing.end());
        state.batchErrors.push_back(
            error ? *error : plainError("RELEVANCE_JUDGE_FAILED", "Relevance judgment failed."));
    }

    if (auto cancelled = cancelledIfStopped(state)) return cancelled;
    // Posts an earlier run left unjudged that are unjudged still: the run says so.
    const auto stillUnjudged = static_cast<std::int64_t>(std::count_if(
        state.unjudgedPosts.begin(), state.unjudgedPosts.end(),
        [&](const TweetData& post) { return state.carriedIds.contains(post.postId); }));
    std::optional<ErrorEnvelope> notJudgedAgain;
    if (stillUnjudged > 0) {
        notJudgedAgain = plainError(
            "RELEVANCE_JUDGE_FAILED",
            plural(stillUnjudged, "post", "posts") +
                " an earlier run left unjudged could not be judged again; the next run tries " +
                (stillUnjudged == 1 ? "it" : "them") + " once more.");
        logRun("monitor=" + state.monitor.id + " " + std::to_string(stillUnjudged) +
               " posts left unjudged again");
    }
    if (!partition.judge.empty() && judged == 0) {
        ErrorEnvelope error =
            lastError ? *lastError
                      : plainError("RELEVANCE_JUDGE_FAILED", "Relevance judgment failed.");
        MonitorRun& run = state.run;
        const Timestamp finished = std::max(env_.clock(), state.startedAt);
        run.finishedAt = finished;
        run.status = MonitorRunStatus::failed;
        run.durationSeconds = finished.secondsSince(state.startedAt);
        run.postsSampled = state.postsSampled;
        run.postsReturned = static_cast<std::int64_t>(state.assembled.size());
        run.errors = {error};
        if (notJudgedAgain) run.errors.push_back(*notJudgedAgain);
        state.countLeftovers(run);
        // The record and the posts that wait for the next run's judge, in one write.
        auto recorded =
            store_->recordRun(state.monitor.id, {}, state.startedAt, run,
                              [&](const std::vector<CaughtPostUpsertResult>&, Monitor* stored,
                                  MonitorRun&) { return stored && keepUnjudged(state, *stored); });
        if (!recorded.ok())
            logRun("run=" + run.id + " record not saved: " + recorded.error().message);
        recorder.record(ActivityKind::legFailed, "relevance", error.message);
        recorder.record(ActivityKind::phaseChanged, std::nullopt, "failed");
        return state.result(false, error);
    }
    if (notJudgedAgain) state.batchErrors.push_back(*notJudgedAgain);
    const auto decided = static_cast<std::int64_t>(state.decisions.size());
    std::string detail = std::to_string(decided) + " posts judged";
    if (state.unjudged > 0) detail += ", " + std::to_string(state.unjudged) + " unjudged";
    if (batchCount >= 2)
        detail += " (" + std::to_string(succeeded) + "/" + std::to_string(batchCount) + " batches)";
    if (stillUnjudged > 0)
        detail += "; " + std::to_string(stillUnjudged) + " of them unjudged by an earlier run too";
    recorder.record(ActivityKind::legDone, "relevance", detail, std::nullopt,
                    EventProgress{decided, static_cast<std::int64_t>(state.assembled.size())});
    return std::nullopt;
}

// ---- storing and finishing ---------------------------------------------------------------

bool MonitorRunner::updateMonitorBookkeeping(const RunState& state, const MonitorRun& run,
                                             Monitor& m, HarvestRunReceipt& receipt) {
    const HarvestExecutor::Outcome& outcome = state.outcome;
    const std::string& id = state.monitor.id;
    const Timestamp finished = *run.finishedAt;
    const std::int64_t limitMs = wholeMs(finished) + MonitorRunPosts::clockAllowanceMs;
    // A head id that is not a real post id from before the finish (a model's invention, a
    // future id) never becomes the mark; the newest trustworthy post of the run stands in.
    std::optional<std::string> candidate;
    if (outcome.headNewestId && MonitorRunPosts::isValidSnowflake(*outcome.headNewestId, limitMs))
        candidate = outcome.headNewestId;
    else
        candidate = MonitorRunPosts::newestValidSnowflakeId(state.assembled, limitMs);
    // Posts left for the next run wait above the mark: it moves no further than the newest
    // post judged now.
    if (state.leftForNextRun > 0) {
        auto judgedNewest = MonitorRunPosts::newestValidSnowflakeId(state.assembled, limitMs);
        if (!judgedNewest || (candidate && Snowflake::isNewer(*candidate, *judgedNewest)))
            candidate = judgedNewest;
    }
    // Left-over posts below the old mark came from pending slices: those slices stay pending.
    std::vector<HarvestSlice> pendingAfter = outcome.pendingSlices;
    if (state.leftBelowMark)
        for (const HarvestSlice& slice :
             state.monitor.pendingHarvestSlices.value_or(std::vector<HarvestSlice>{}))
            if (std::find(pendingAfter.begin(), pendingAfter.end(), slice) == pendingAfter.end())
                pendingAfter.push_back(slice);
    receipt.pendingSliceCount = static_cast<std::int64_t>(pendingAfter.size());
    // Posts of a failed judge batch were never judged: the mark must not pass them.
    const bool unjudged = !state.batchErrors.empty();

    bool changed = false;
    receipt.hwmHeld = false;
    receipt.headHwmAdvanced = false;
    if (unjudged) {
        receipt.hwmHeld = true;
        logRun("monitor=" + id + " HWM held=true pending=" +
               std::to_string(outcome.pendingSlices.size()) + " slices (unjudged posts)");
    } else if (outcome.headRungSucceeded && candidate &&
               Snowflake::isNewer(*candidate, m.lastHarvestedId)) {
        m.lastHarvestedId = candidate;
        m.lastHarvestedAt = finished;
        receipt.headHwmAdvanced = true;
        changed = true;
        logRun("monitor=" + id + " HWM -> " + *candidate +
               (state.leftForNextRun > 0
                    ? " (" + std::to_string(state.leftForNextRun) + " posts left above it)"
                    : std::string(" (partial head advance)")));
    } else if (outcome.incompleteHarvest) {
        receipt.hwmHeld = !(outcome.headRungSucceeded && candidate);
        logRun("monitor=" + id + " HWM held=" + (receipt.hwmHeld ? "true" : "false") +
               " pending=" + std::to_string(outcome.pendingSlices.size()) + " slices");
    }
    changed = keepUnjudged(state, m) || changed;
    if (!m.pendingHarvestSlices || *m.pendingHarvestSlices != pendingAfter) {
        if (pendingAfter.empty())
            m.pendingHarvestSlices.reset();
        else
            m.pendingHarvestSlices = std::move(pendingAfter);
        changed = true;
    }
    if (m.schedule.adaptive.value_or(true)) {
        YieldCadenceStep step = YieldCadence::nextInterval(m.schedule, receipt.strongCount,
                                                           m.zeroStrongRunStreak.value_or(0),
                                                           outcome.incompleteHarvest, state.budget);
        m.zeroStrongRunStreak = step.streak;
        if (step.interval && step.interval != m.schedule.effectiveIntervalSeconds) {
            m.schedule.effectiveIntervalSeconds = step.interval;
            m.schedule.adaptive = true;
            changed = true;
            logRun("monitor=" + id + " cadence -> " + std::to_string(*step.interval / 60) +
                   "m (strong=" + std::to_string(receipt.strongCount) +
                   " streak=" + std::to_string(step.streak) + ")");
        }
    }
    return changed;
}

bool MonitorRunner::keepUnjudged(const RunState& state, Monitor& m) {
    std::vector<TweetData> waiting = state.unjudgedPosts;
    // The oldest wait: the mark is held below them, and newer ones come back with the harvest.
    if (waiting.size() > assembledPostCap) {
        MonitorRunPosts::sortNewestFirst(waiting);
        waiting.erase(waiting.begin(),
                      waiting.end() - static_cast<std::ptrdiff_t>(assembledPostCap));
    }
    if (waiting.empty()) {
        if (!m.unjudgedPosts) return false;
        m.unjudgedPosts.reset();
        return true;
    }
    if (m.unjudgedPosts == waiting) return false;
    m.unjudgedPosts = std::move(waiting);
    return true;
}

MonitorRunResult MonitorRunner::storing(RunState& state) const {
    MonitorRunActivityRecorder& recorder = state.recorder;
    const Monitor& monitor = state.monitor;
    const HarvestExecutor::Outcome& outcome = state.outcome;
    const auto assembledCount = static_cast<std::int64_t>(state.assembled.size());

    auto decisions = decisionMap(state.decisions, state.assembled);
    const std::int64_t omitted = assembledCount - static_cast<std::int64_t>(decisions.size());
    std::int64_t strong = 0;
    for (const auto& [postId, d] : decisions)
        if (d.judgment == RelevanceJudgment::strong) ++strong;
    if (omitted > 0)
        logRun("monitor=" + monitor.id + " WARNING judge omitted " + std::to_string(omitted) + "/" +
               std::to_string(assembledCount) +
               " decisions \u2014 kept the rest (logged as 'unknown' in audit)");
    if (!state.quarantined.empty())
        logRun("monitor=" + monitor.id + " quarantined " +
               std::to_string(state.quarantined.size()) +
               " unverifiable/out-of-window posts (see audit)");

    HarvestRunReceipt receipt{false,
                              outcome.rungSuccessCount,
                              outcome.rungFailCount,
                              static_cast<std::int64_t>(outcome.pendingSlices.size()),
                              outcome.plannedCallCount,
                              outcome.executedCallCount,
                              strong,
                              assembledCount,
                              outcome.cacheHits,
                              outcome.cacheMisses,
                              state.clusterId,
                              false,
                              outcome.incompleteHarvest};
    RunAuditWriter::write(supportFolder_ / "Logs" / "runs", state.run.id, monitor.id,
                          state.effectiveQuery, state.mode, state.assembled, decisions,
                          state.quarantined, receipt, env_.clock());

    recorder.record(ActivityKind::legStarted, "store", "Writing caught posts");
    // Every strong or weak post in one write: a run rewrites the store a fixed number of times
    // however many posts it keeps, and a failed write stores none of them.
    std::vector<CaughtPostUpsert> catches;
    for (const TweetData& post : state.assembled) {
        auto found = decisions.find(post.postId);
        if (found == decisions.end() || found->second.judgment == RelevanceJudgment::noise)
            continue;
        const RelevanceDecision& d = found->second;
        catches.push_back(CaughtPostUpsert{
            post, matchedTerms(post.text, monitor.find, state.effectiveQuery),
            d.judgment == RelevanceJudgment::strong ? MatchStrength::strong : MatchStrength::weak,
            d.reason, d.sourceQuote});
    }
    const Timestamp finished = std::max(env_.clock(), state.startedAt);
    auto complete = [&](const std::vector<CaughtPostUpsertResult>& results, MonitorRun& run) {
        const auto created = static_cast<std::int64_t>(
            std::count_if(results.begin(), results.end(), [](const auto& r) { return r.created; }));
        run.finishedAt = finished;
        // A run whose judge lost a batch kept only part of its posts: it says so, and why.
        run.status =
            state.batchErrors.empty() ? MonitorRunStatus::succeeded : MonitorRunStatus::partial;
        run.durationSeconds = finished.secondsSince(state.startedAt);
        run.postsSampled = state.postsSampled;
        run.postsReturned = assembledCount;
        run.newPosts = created;
        // Posts set aside as kept already are duplicates the store was not asked about.
        run.duplicatesSkipped =
            static_cast<std::int64_t>(results.size()) - created + state.knownSetAside;
        run.errors = state.batchErrors;
        run.harvestReceipt = receipt;
        state.countLeftovers(run);
    };
    // The caught posts, the finished record and the monitor's mark, cadence and slices in one
    // write: the stored mark never passes posts the file does not hold.
    auto recorded = store_->recordRun(
        monitor.id, catches, state.startedAt, state.run,
        [&](const std::vector<CaughtPostUpsertResult>& results, Monitor* stored, MonitorRun& run) {
            complete(results, run);
            return stored && updateMonitorBookkeeping(state, run, *stored, *run.harvestReceipt);
        });
    // A run that kept no post has nothing to lose in a failed write.
    if (!recorded.ok() && !catches.empty()) {
        // A run tells the store's own reason, without the sentence the screens put before it.
        ErrorEnvelope error = ErrorEnvelope::fromCatalog(
            recorded.error().code, LeadStore::failureReason(recorded.error()));
        state.run.status = MonitorRunStatus::failed;
        state.run.errors = {error};
        recorder.record(ActivityKind::legFailed, "store", error.message);
        saveEndedRun(*store_, state.run);
        return state.result(false, error);
    }
    // Nothing was kept: the run is completed here, as the store did not.
    if (!recorded.ok()) complete({}, state.run);
    std::vector<CaughtPostUpsertResult> kept = std::move(recorded).valueOr({});
    std::vector<CaughtPost> stored;
    std::vector<CaughtPost> created;
    for (CaughtPostUpsertResult& result : kept) {
        if (result.created) created.push_back(result.post);
        stored.push_back(std::move(result.post));
    }
    const MonitorRun& run = state.run;
    recorder.record(ActivityKind::legDone, "store",
                    std::to_string(created.size()) + " new posts, " +
                        std::to_string(stored.size() - created.size()) + " duplicates",
                    std::nullopt,
                    EventProgress{static_cast<std::int64_t>(stored.size()), assembledCount});

    recorder.record(ActivityKind::phaseChanged, std::nullopt, "done");
    // Only a search Grok itself answered shows that Grok works again; a run served by the cache
    // or the X API says nothing about Grok's circuit or quota.
    if (state.grokAnswered) health().recordBilledSuccess();

    std::sort(stored.begin(), stored.end(), idOrderLess);
    std::sort(created.begin(), created.end(), idOrderLess);
    return MonitorRunResult{
        true,        run, std::move(stored), std::move(created), state.assembled, recorder.events(),
        std::nullopt};
}

} // namespace quarry
