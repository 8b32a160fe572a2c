/*
 * Plans the X searches of a run, executes them or takes over posts already harvested for its
 * cluster, and turns the answers into the list the judge will read. `harvesting` returns nothing
 * when the run may go on, and a finished result when it was cancelled or had neither shared posts
 * nor a successful search. What it finds travels in `RunState`: the search outcome, the assembled
 * and quarantined posts, and the counts behind the closing activity line. The order at the end
 * matters: `capAssembled` trims first, then `carryUnjudged` adds the posts an earlier run still
 * owes, so the cap cannot push those out.
 */
#include <algorithm>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "QuarryCore/Monitor/RetrievalClusterPlanner.h"
#include "QuarryCore/Post/Snowflake.h"
#include "QuarryEngine/Grok/GrokHealth.h"
#include "QuarryEngine/Grok/GrokPreferences.h"
#include "QuarryEngine/Harvest/HarvestPlanner.h"
#include "QuarryEngine/Monitor/MonitorRunState.h"
#include "QuarryEngine/Monitor/MonitorRunner.h"
#include "QuarryEngine/Monitor/YieldCadence.h"
#include "QuarryEngine/Store/LeadStore.h"

// The run's harvest: the searches it plans (or the cluster's shared harvest it takes), the posts
// they assemble, the cap on what one run judges and the posts an earlier run left unjudged.

namespace quarry {

std::optional<MonitorRunResult> MonitorRunner::harvesting(RunState& state) const {
    const Monitor& monitor = state.monitor;
    const MonitorRunRequest& request = state.request;
    MonitorRunActivityRecorder& recorder = state.recorder;
    const std::string& query = state.effectiveQuery;
    // Planning, the assembly ceiling and new slices follow the real clock, so that a staggered
    // pass never plans or accepts posts from beyond the moment the run really happens.
    const Timestamp clockNow = state.startedAt;

    // A missing mark and an empty one both count as a first run, which looks back over a fixed
    // window instead of searching up from a post id.
    const bool incremental = monitor.lastHarvestedId && !monitor.lastHarvestedId->empty();
    state.mode = incremental ? "incremental" : "window";
    state.budget = GrokCallBudget::inForce(GrokPreferencesFile::currentBudget(),
                                           state.preferences.economyMode);
    GrokHealth::HarvestMode healthMode =
        incremental ? GrokHealth::HarvestMode(GrokHealth::Incremental{*monitor.lastHarvestedId})
                    : GrokHealth::HarvestMode(GrokHealth::Window{firstRunLookbackSeconds});
    // Two limits apply, the one derived from the call budget and the fixed `rungCap`; the smaller
    // wins. The next line lifts zero or less to 1, so that at least one search is planned.
    std::int64_t rungBudget =
        std::min(GrokHealth::effectiveMaxRungs(healthMode, clockNow, state.budget), rungCap);
    rungBudget = std::max<std::int64_t>(rungBudget, 1);

    std::vector<HarvestCall> planned;
    if (incremental) {
        planned = HarvestPlanner::incremental(query, *monitor.lastHarvestedId, clockNow,
                                              postsPerCall, rungBudget);
    } else {
        // The first search has no upper bound and so covers the newest posts. It uses one place of
        // the budget, which is why the rungs below get `rungBudget - 1`.
        planned.push_back(HarvestCall{query, postsPerCall, std::nullopt, std::nullopt});
        const std::int64_t steps = firstRunLookbackSeconds / rungStepSeconds;
        // With a budget of 4 and a lookback of 6 steps, min(3, 6) gives three further searches,
        // ending 1, 2 and 3 steps before the start. With a budget of 1 the loop does not run.
        const std::int64_t rungs = std::min(rungBudget - 1, steps);
        for (std::int64_t i = 1; i <= rungs; ++i) {
            Timestamp moment = clockNow.addingSeconds(-static_cast<double>(i * rungStepSeconds));
            // Turns the moment into a post id, because the search bounds its results by id. The
            // same id goes into the query text and into the call.
            std::string id = Snowflake::lowerBoundId(moment);
            planned.push_back(HarvestCall{HarvestPlanner::append(query, "max_id:" + id),
                                          postsPerCall, id, std::nullopt});
        }
    }
    const std::vector<HarvestSlice> pending =
        monitor.pendingHarvestSlices.value_or(std::vector<HarvestSlice>{});
    std::vector<HarvestCall> calls;
    // Slices an earlier run left pending go ahead of the new plan. Both may name the same search,
    // hence the dedupe over the joined list, and the count announced below is taken after it.
    for (const HarvestSlice& slice : pending)
        calls.push_back(HarvestPlanner::call(slice, query, postsPerCall));
    calls.insert(calls.end(), planned.begin(), planned.end());
    calls = HarvestPlanner::dedupeCalls(calls);

    if (auto cluster = RetrievalClusterPlanner::cluster(monitor, store_->monitors(),
                                                        clusterSimilarityThreshold))
        state.clusterId = cluster->id;

    // The monitor's own interval comes first, then the base interval of its schedule kind, then
    // the budget's minimum. The result sets both the cadence bucket and the lifetime of cached
    // harvests.
    const std::int64_t interval = monitor.schedule.effectiveIntervalSeconds
                                      ? *monitor.schedule.effectiveIntervalSeconds
                                      : YieldCadence::baseInterval(monitor.schedule.kind)
                                            .value_or(state.budget.minIntervalSeconds);
    // The bucket is taken from `state.now`, unlike planning and assembly, which use `clockNow`.
    const std::int64_t bucket = HarvestCacheStore::cadenceBucket(state.now, interval);

    const auto callCount = static_cast<std::int64_t>(calls.size());
    recorder.record(ActivityKind::legStarted, "search",
                    "Sweeping X for the newest posts (up to " +
                        monitorrun::plural(callCount, "search", "searches") + ")",
                    query);
    const std::int64_t harvestTurns = state.preferences.economyMode ? 1 : 2;

    // A shared harvest needs its receipt; an empty list without one is no harvest at all, so a
    // member whose own searches then fail ends failed instead of succeeding on nothing.
    std::optional<std::vector<TweetData>> shared = request.harvestedPosts;
    // Posts that arrive without a receipt stay in use if there are any, but they do not replace
    // the searches: the branch for own searches still runs, and both sources are merged during
    // assembly.
    if (shared && shared->empty() && !request.sharedHarvestReceipt) shared.reset();

    if (shared && request.sharedHarvestReceipt) {
        const HarvestRunReceipt& receipt = *request.sharedHarvestReceipt;
        recorder.record(ActivityKind::legDone, "search",
                        "Using " + std::to_string(shared->size()) +
                            " posts from shared cluster harvest",
                        query);
        // The receipt stands in for the figures an executor would have reported. No rung outcomes
        // are filled in, so the posts come from `shared` alone. The pending slices are handed on
        // untouched, since no search of this run worked on them.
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
        // Executor events go through `forward`, so they take this run's numbers and scope. The
        // lambdas hold the recorder by reference, which is sound while `execute` runs because
        // `state` owns or refers to it for longer.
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
    const std::int64_t ceiling = monitorrun::wholeMs(clockNow) + MonitorRunPosts::clockAllowanceMs;
    const std::optional<std::int64_t> minViews = monitor.filters.minViews;
    // A post without a view count is treated as -1, so it fails even a minimum of 0. Without a
    // minimum, such posts pass.
    auto passesViews = [&](const TweetData& post) {
        return !minViews || post.views.value_or(-1) >= *minViews;
    };
    std::set<std::string> seen;
    std::set<std::string> outside;
    // Shared posts are checked for views and duplicates but not against a search window, since no
    // call of this run belongs to them. They enter `seen` first, so a copy found by an own search
    // is dropped.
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
        // A search that succeeds with no posts still counts: an empty harvest is a valid result,
        // and the run goes on.
        anySucceeded = true;
        // An answer from the cache says nothing about whether Grok responds now, so only a live
        // one sets the flag.
        if (!rung.fromCache && result.harvestBackend == "grok") state.grokAnswered = true;
        // Uses the number of posts the search says it looked at, or the number it returned when it
        // gives none.
        state.postsSampled +=
            result.sampled.value_or(static_cast<std::int64_t>(result.posts.size()));
        for (const XPost& x : result.posts) {
            TweetData post = tweetData(x);
            // Only posts outside the call's window or past the ceiling are quarantined. One that
            // is accepted here but has too few views or was seen before is simply dropped.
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
    // Counted before the cap and the carried posts, so the closing line reports what the harvest
    // itself found.
    const auto found = static_cast<std::int64_t>(state.assembled.size());
    if (state.assembled.size() > assembledPostCap) capAssembled(state);

    if (!shared && !anySucceeded) {
        const auto& rungs = state.outcome.rungOutcomes;
        ErrorEnvelope error =
            !rungs.empty() && !rungs.back().result.success && rungs.back().result.error
                ? *rungs.back().result.error
                : monitorrun::plainError("X_SEARCH_ERROR", "X search failed");
        MonitorRun& run = state.run;
        // Guards against a clock that was set back during the run: the end is never before the
        // start, and the duration never negative.
        const Timestamp finished = std::max(env_.clock(), state.startedAt);
        run.finishedAt = finished;
        run.status = MonitorRunStatus::failed;
        run.durationSeconds = finished.secondsSince(state.startedAt);
        run.postsSampled = state.postsSampled;
        run.postsReturned = 0;
        run.errors = {error};
        monitorrun::saveEndedRun(*store_, run);
        recorder.record(ActivityKind::legFailed, "search", error.message, query);
        recorder.record(ActivityKind::phaseChanged, std::nullopt, "failed");
        return state.result(false, error);
    }
    carryUnjudged(state);
    const auto count = static_cast<std::int64_t>(state.assembled.size());
    // With a cap of 100, 130 posts found and 20 of them already kept, the text reads "Found 130
    // posts ...; 20 already kept, judging 100 now, 10 left for the next run".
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
                  monitorrun::plural(static_cast<std::int64_t>(state.carriedIds.size()), "post",
                                     "posts") +
                  " an earlier run left unjudged";
    recorder.record(ActivityKind::legDone, "search", detail, query,
                    EventProgress{count, static_cast<std::int64_t>(assembledPostCap)});
    return std::nullopt;
}

// Puts posts that an earlier run left without a verdict back before the judge. It is called after
// the cap, so they come on top of it, and a post the cap has just left out returns if it is owed a
// verdict.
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
        // The set drops repeats in the stored list and later lets `judging` tell which unjudged
        // posts were already owed.
        if (!state.carriedIds.insert(post.postId).second) continue;
        // Judged whatever this harvest made of it: out of its window, quarantined or not found.
        if (assembled.insert(post.postId).second) state.assembled.push_back(post);
        // A post now due for judging must not be listed as quarantined as well.
        std::erase_if(state.quarantined,
                      [&](const TweetData& q) { return q.postId == post.postId; });
    }
    if (!state.carriedIds.empty())
        monitorrun::logRun("monitor=" + state.monitor.id + " judging again " +
                           std::to_string(state.carriedIds.size()) +
                           " posts an earlier run left unjudged");
}

void MonitorRunner::capAssembled(RunState& state) const {
    // The trimming below relies on this order: it cuts from the front, where the newest posts are.
    MonitorRunPosts::sortNewestFirst(state.assembled);
    // Posts this monitor keeps already were judged before: they take no place under the cap,
    // so a harvest that offers them again still reaches the posts it has not judged.
    std::vector<TweetData> unknown;
    unknown.reserve(state.assembled.size());
    for (TweetData& post : state.assembled) {
        auto known = store_->caughtPost(post.postId);
        // Being in the store is not enough: another monitor may have caught the post, and this one
        // still has to judge it for itself.
        if (known && std::find(known->monitorIds.begin(), known->monitorIds.end(),
                               state.monitor.id) != known->monitorIds.end()) {
            ++state.knownSetAside;
            continue;
        }
        unknown.push_back(std::move(post));
    }
    state.assembled = std::move(unknown);
    // Setting known posts aside may already bring the list under the cap, and then nothing has to
    // wait.
    if (state.assembled.size() <= assembledPostCap) return;
    // The oldest are judged now and the newest wait for the next run: the mark then moves up to
    // the newest post judged, with every post below it judged and every one left above it.
    const auto over = static_cast<std::ptrdiff_t>(state.assembled.size() - assembledPostCap);
    state.leftForNextRun = over;
    // Checks the posts about to be dropped, so it must run before the erase. One that is not newer
    // than the monitor's current mark is enough to set the flag.
    for (std::ptrdiff_t i = 0; i < over; ++i)
        if (!Snowflake::isNewer(state.assembled[static_cast<std::size_t>(i)].postId,
                                state.monitor.lastHarvestedId))
            state.leftBelowMark = true;
    state.assembled.erase(state.assembled.begin(), state.assembled.begin() + over);
    monitorrun::logRun("monitor=" + state.monitor.id + " judging " +
                       std::to_string(assembledPostCap) + " oldest posts, " + std::to_string(over) +
                       " left for the next run, " + std::to_string(state.knownSetAside) +
                       " already kept");
}

} // namespace quarry
