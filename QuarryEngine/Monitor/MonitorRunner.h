#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <variant>
#include <vector>

#include "QuarryCore/Grok/GrokPreferences.h"
#include "QuarryCore/Monitor/Monitor.h"
#include "QuarryCore/Monitor/MonitorOperatorSuggestRequest.h"
#include "QuarryCore/Monitor/MonitorOperatorSuggestResult.h"
#include "QuarryCore/Monitor/MonitorRunPosts.h"
#include "QuarryCore/Monitor/RelevanceJudgeRequest.h"
#include "QuarryCore/Post/RelevanceJudgeResult.h"
#include "QuarryCore/Run/MonitorRunRequest.h"
#include "QuarryCore/Run/MonitorRunResult.h"
#include "QuarryEngine/Grok/ACPTurnEvent.h"
#include "QuarryEngine/Harvest/HarvestCacheStore.h"
#include "QuarryEngine/Harvest/HarvestCall.h"
#include "QuarryEngine/Harvest/HarvestExecutor.h"
#include "QuarryEngine/Monitor/MonitorClaim.h"
#include "QuarryEngine/Monitor/RunDeadline.h"

namespace quarry {

class GrokHealth;
class LeadStore;
class MonitorOperatorComposer;
class RelevanceJudge;
class XSearchService;

// Runs one saved monitor end to end: the monitor's claim and the Grok health gate, the X
// operators, the harvest ladder (or a cluster's shared harvest), the relevance judge in batches,
// the run audit, the caught posts, the high-water mark, the cadence and the run record. Every
// outcome, failures included, comes back as a MonitorRunResult; nothing is thrown to the caller.
//
// `run` blocks the calling thread; each activity event reaches the callback before the run goes
// on, so a slow callback slows the run. A value: copies share the store, the cache and the
// health record.
class MonitorRunner {
public:
    using TurnSink = HarvestExecutor::TurnEventSink;
    using Search = HarvestExecutor::SearchFunction;
    using Compose = std::function<MonitorOperatorSuggestResult(const MonitorOperatorSuggestRequest&,
                                                               std::stop_token)>;
    using Judge = std::function<RelevanceJudgeResult(const RelevanceJudgeRequest&,
                                                     const TurnSink& onEvent, std::stop_token)>;
    using Activity = std::function<void(const RunActivityEvent&)>;

    // The refusal of a run whose monitor another run holds, in this process or another.
    static constexpr const char* alreadyInFlightCode = "MONITOR_RUN_DUPLICATE";
    static constexpr const char* alreadyInFlightMessage = "Monitor run already in flight.";

    static constexpr std::int64_t postsPerCall = 10;
    static constexpr std::int64_t firstRunLookbackSeconds = 86400;
    static constexpr std::int64_t rungStepSeconds = 10800;
    static constexpr std::int64_t rungCap = 8;
    static constexpr double clusterSimilarityThreshold = 0.7;
    static constexpr std::size_t assembledPostCap = 60;
    static constexpr std::size_t judgeBatchSize = 32;
    static constexpr std::size_t economyJudgeBatchSize = 28;

    // What the runner asks of the world; each has the production answer by default.
    struct Environment {
        // The real clock: start, finish and event times, caught times and durations.
        std::function<Timestamp()> clock = [] { return Timestamp::now(); };
        // Absent: the record in the runner's support folder.
        std::shared_ptr<GrokHealth> grokHealth;
        // Absent: MonitorInFlightLock::shared().
        MonitorInFlightLock* inFlight = nullptr;
        // Handed to the harvest executor (its back-off pauses, its semaphore). Without a
        // preferences file, the health record's sizes the process's semaphore.
        HarvestExecutor::Environment executor;
        // Absent: the judge the runner was made with. Else asked once as each run's judging
        // begins, so that a run judges all its batches with the settings it started with.
        std::function<Judge()> judgeForRun;
        // The user's Grok preferences, loaded once as each run starts, so that one run keeps
        // the economy mode and budget it began with. Absent: the preferences file the health
        // record reads.
        std::function<GrokPreferences()> preferences;
        // The run's overall and stall limits, read as each run starts. Absent: the settings
        // file of the support folder (RunLimits::load).
        std::function<RunLimits()> limits;
    };

    // `supportFolder` holds the run audits (Logs/runs), the run locks (RunLocks) and the
    // harvest's working folder (Scratch); the caller always names it, so no run writes into the
    // folder of whoever started the program.
    MonitorRunner(std::shared_ptr<LeadStore> store, std::filesystem::path supportFolder,
                  Search search, Compose compose, Judge judge,
                  std::shared_ptr<HarvestCacheStore> harvestCache = nullptr);
    MonitorRunner(std::shared_ptr<LeadStore> store, std::filesystem::path supportFolder,
                  Search search, Compose compose, Judge judge,
                  std::shared_ptr<HarvestCacheStore> harvestCache, Environment environment);
    // The production runner: searches through the X search service, operators from the
    // composer, verdicts from the relevance judge.
    MonitorRunner(std::shared_ptr<LeadStore> store, std::filesystem::path supportFolder,
                  const XSearchService& xSearch, const MonitorOperatorComposer& composer,
                  const RelevanceJudge& relevanceJudge,
                  std::shared_ptr<HarvestCacheStore> harvestCache);
    // The Grok health record the runs count in and are gated by.
    const std::shared_ptr<GrokHealth>& grokHealth() const { return env_.grokHealth; }
    // The production functions: the composer's suggest and the judge's judge.
    static Compose composeWith(MonitorOperatorComposer composer);
    static Judge judgeWith(RelevanceJudge judge);

    // `now` is the run's scheduled time, which picks its harvest cache period; every time the
    // run records comes from the clock. Stopping `stop` ends the search or judge call under way
    // and the run with it: it is saved failed with RUN_CANCELLED and keeps nothing it found.
    //
    // The run first claims its monitor (`claim`) and holds the claim to its end. A monitor that
    // another run holds, in this process or another, is refused at once, without waiting and
    // without a stored record, with MONITOR_RUN_DUPLICATE "Monitor run already in flight."; a
    // claim that cannot be taken at all (its lock file cannot be opened) with
    // STORAGE_LOCK_FAILED.
    MonitorRunResult run(const MonitorRunRequest& request, Timestamp now,
                         const Activity& activity = {}, std::stop_token stop = {}) const;
    // The same run under a claim the caller took (with `claim`) for the request's monitor, for a
    // caller that decides under the claim whether the run is still wanted; the claim ends with
    // the run.
    MonitorRunResult run(MonitorClaim claim, const MonitorRunRequest& request, Timestamp now,
                         const Activity& activity = {}, std::stop_token stop = {}) const;
    // The claim of a run of the monitor: its place in the environment's in-flight lock and its
    // lock file beside this runner's store (MonitorClaim::take).
    std::variant<MonitorClaim, MonitorClaim::Refused> claim(const std::string& monitorId) const;
    // Whether a run holds the monitor's lock file beside this runner's store now, in any
    // process (MonitorClaim::isHeld).
    bool claimHeld(const std::string& monitorId) const;
    // Whether a run of this process holds the monitor (its in-flight lock).
    bool claimHeldHere(const std::string& monitorId) const;
    // The result of a run that was refused its claim, as `run` gives it: failed from
    // `startedAt` to `startedAt`, and not stored.
    static MonitorRunResult refused(const MonitorRunRequest& request, Timestamp startedAt,
                                    const MonitorClaim::Refused& refusal);

    // The monitor's stored operators trimmed, else the composer's trimmed, else the local
    // deterministic operators as they come. Stopping `stop` ends the composer's call.
    std::string effectiveQuery(const Monitor& monitor, const std::string& model, bool fresh,
                               std::stop_token stop = {}) const;

    // ---- post rules of the run phases ------------------------------------------------------

    static TweetData tweetData(const XPost& post) { return MonitorRunPosts::tweetData(post); }
    static std::optional<std::string> postIdFromURL(std::string_view url) {
        return MonitorRunPosts::postIdFromURL(url);
    }
    static bool assemblyAccepts(const TweetData& post, const HarvestCall& call,
                                std::int64_t nowMsCeiling) {
        return MonitorRunPosts::assemblyAccepts(post, call.sinceId, call.maxId, nowMsCeiling);
    }
    // In economy mode a post without a word of the find text is noise without the judge.
    static MonitorRunPosts::JudgePartition
    partitionForJudge(const std::vector<TweetData>& posts, std::string_view find, bool economyMode);
    static std::map<std::string, RelevanceDecision>
    decisionMap(const std::vector<RelevanceDecision>& decisions,
                const std::vector<TweetData>& tweets) {
        return MonitorRunPosts::decisionMap(decisions, tweets);
    }
    static std::vector<std::string> matchedTerms(std::string_view text, std::string_view find,
                                                 std::string_view operators) {
        return MonitorRunPosts::matchedTerms(text, find, operators);
    }
    static std::optional<std::string> newestValidSnowflakeId(const std::vector<TweetData>& posts,
                                                             std::int64_t nowMs) {
        return MonitorRunPosts::newestValidSnowflakeId(posts, nowMs);
    }
    // "monitor-run-", the monitor id as a file-name component, "-", a new lower-case UUID.
    static std::string runId(const std::string& monitorId);

    static void writeRunAudit(const std::filesystem::path& auditFolder, const std::string& runId,
                              const std::string& monitorId, const std::string& query,
                              const std::string& mode, const std::vector<TweetData>& tweets,
                              const std::map<std::string, RelevanceDecision>& decisions,
                              const std::vector<TweetData>& quarantined,
                              const std::optional<HarvestRunReceipt>& harvest);

    const std::shared_ptr<LeadStore>& store() const { return store_; }
    const std::shared_ptr<HarvestCacheStore>& harvestCache() const { return harvestCache_; }

private:
    // The run's phases, each in a file of its own around the state they share
    // (MonitorRunState.h); a phase that ends the run early hands back its result.
    struct RunState;
    std::optional<MonitorRunResult> starting(RunState& state) const;
    std::optional<MonitorRunResult> harvesting(RunState& state) const;
    // More posts than a run judges: sets aside those the monitor keeps already, then keeps the
    // oldest `assembledPostCap` and counts the rest as left for the next run.
    void capAssembled(RunState& state) const;
    // Adds the posts an earlier run left unjudged, whatever this harvest made of them, but for
    // those this monitor has kept meanwhile.
    void carryUnjudged(RunState& state) const;
    // The posts this run left unjudged as the monitor's, at most `assembledPostCap` of them;
    // whether the monitor changed.
    static bool keepUnjudged(const RunState& state, Monitor& stored);
    std::optional<MonitorRunResult> judging(RunState& state) const;
    MonitorRunResult storing(RunState& state) const;
    MonitorRunResult failed(RunState& state, const ErrorEnvelope& error) const;
    std::filesystem::path storeFolder() const;
    MonitorInFlightLock& inFlight() const;
    // The run proper; the caller holds the monitor's claim throughout.
    MonitorRunResult runClaimed(const MonitorRunRequest& request, Timestamp now,
                                Timestamp startedAt, const Activity& activity,
                                std::stop_token stop) const;
    std::optional<MonitorRunResult> cancelledIfStopped(RunState& state) const;
    // The run's composed operators on the monitor as stored now; whether it changed.
    static bool keepComposedOperators(const RunState& state, Monitor& stored);
    // The mark, the pending slices and the cadence on the monitor as stored now, and what the
    // receipt says of the mark; whether the monitor changed.
    static bool updateMonitorBookkeeping(const RunState& state, const MonitorRun& run,
                                         Monitor& stored, HarvestRunReceipt& receipt);
    GrokHealth& health() const;

    std::shared_ptr<LeadStore> store_;
    Search search_;
    Compose compose_;
    Judge judge_;
    std::shared_ptr<HarvestCacheStore> harvestCache_;
    std::filesystem::path supportFolder_;
    Environment env_;
};

} // namespace quarry
