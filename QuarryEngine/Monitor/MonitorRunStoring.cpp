#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "QuarryCore/Post/Snowflake.h"
#include "QuarryEngine/Grok/GrokHealth.h"
#include "QuarryEngine/Monitor/MonitorRunState.h"
#include "QuarryEngine/Monitor/MonitorRunner.h"
#include "QuarryEngine/Monitor/RunAuditWriter.h"
#include "QuarryEngine/Monitor/YieldCadence.h"
#include "QuarryEngine/Store/LeadStore.h"

// The run's end: the audit, the caught posts, the finished record and the monitor's mark,
// cadence and pending slices in one write, then the result.

namespace quarry {

namespace {

bool idOrderLess(const CaughtPost& a, const CaughtPost& b) {
    return a.id < b.id;
}

} // namespace

bool MonitorRunner::updateMonitorBookkeeping(const RunState& state, const MonitorRun& run,
                                             Monitor& m, HarvestRunReceipt& receipt) {
    const HarvestExecutor::Outcome& outcome = state.outcome;
    const std::string& id = state.monitor.id;
    const Timestamp finished = *run.finishedAt;
    const std::int64_t limitMs = monitorrun::wholeMs(finished) + MonitorRunPosts::clockAllowanceMs;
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
        monitorrun::logRun("monitor=" + id + " HWM held=true pending=" +
                           std::to_string(outcome.pendingSlices.size()) +
                           " slices (unjudged posts)");
    } else if (outcome.headRungSucceeded && candidate &&
               Snowflake::isNewer(*candidate, m.lastHarvestedId)) {
        m.lastHarvestedId = candidate;
        m.lastHarvestedAt = finished;
        receipt.headHwmAdvanced = true;
        changed = true;
        monitorrun::logRun("monitor=" + id + " HWM -> " + *candidate +
                           (state.leftForNextRun > 0 ? " (" + std::to_string(state.leftForNextRun) +
                                                           " posts left above it)"
                                                     : std::string(" (partial head advance)")));
    } else if (outcome.incompleteHarvest) {
        receipt.hwmHeld = !(outcome.headRungSucceeded && candidate);
        monitorrun::logRun("monitor=" + id + " HWM held=" + (receipt.hwmHeld ? "true" : "false") +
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
            monitorrun::logRun("monitor=" + id + " cadence -> " +
                               std::to_string(*step.interval / 60) +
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
        monitorrun::logRun("monitor=" + monitor.id + " WARNING judge omitted " +
                           std::to_string(omitted) + "/" + std::to_string(assembledCount) +
                           " decisions \u2014 kept the rest (logged as 'unknown' in audit)");
    if (!state.quarantined.empty())
        monitorrun::logRun("monitor=" + monitor.id + " quarantined " +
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
        monitorrun::saveEndedRun(*store_, state.run);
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
