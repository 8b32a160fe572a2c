/*
 * Runs one monitor's harvest calls one after another and tallies them in an Outcome. execute drops
 * planned calls that the pending slices already cover, then sends each call through executeRung,
 * which asks the cache first and then the search function, with retries. Both write to the same
 * RunState: executeRung adds the cache counts, while execute appends the result and counts success
 * or failure. Failed calls can leave slices for a later run, and a stop request is checked between
 * calls and between tries.
 */
#include "QuarryEngine/Harvest/HarvestExecutor.h"

#include <cmath>
#include <random>
#include <unordered_set>

#include "QuarryCore/Text/Text.h"
#include "QuarryEngine/Grok/FleetGrokSemaphore.h"
#include "QuarryEngine/Grok/GrokPreferences.h"
#include "QuarryEngine/Harvest/HarvestPlanner.h"
#include "QuarryEngine/Platform/QYLog.h"
#include "QuarryEngine/Platform/QuarryPaths.h"
#include "QuarryEngine/Platform/StopAwareSleep.h"
#include "QuarryEngine/Store/LeadStore.h"

namespace quarry {

namespace {

double randomJitter() {
    // One engine per thread, so concurrent runs need no lock around it.
    thread_local std::mt19937_64 engine{std::random_device{}()};
    // Both bounds belong to the range.
    std::uniform_real_distribution<double> spread(0.0, std::nextafter(0.5, 1.0));
    return spread(engine);
}

// Holds one slot of the harvest search limit for the length of one search.
class SlotHold {
public:
    explicit SlotHold(FleetGrokSemaphore& semaphore) : semaphore_(semaphore) {
        semaphore_.acquire();
    }
    // Tied to the scope, so the slot comes back even if the search throws.
    ~SlotHold() { semaphore_.release(); }
    // A copy would release the same slot twice.
    SlotHold(const SlotHold&) = delete;
    SlotHold& operator=(const SlotHold&) = delete;

private:
    FleetGrokSemaphore& semaphore_;
};

} // namespace

// Lives for one execute call, which keeps the executor itself free of changing state.
struct HarvestExecutor::RunState {
    Outcome outcome;
};

HarvestExecutor::HarvestExecutor(SearchFunction search, std::shared_ptr<HarvestCacheStore> cache,
                                 const std::filesystem::path& supportFolder)
    : HarvestExecutor(std::move(search), std::move(cache), supportFolder, Environment{}) {}

HarvestExecutor::HarvestExecutor(SearchFunction search, std::shared_ptr<HarvestCacheStore> cache,
                                 const std::filesystem::path& supportFolder,
                                 Environment environment)
    : search_(std::move(search)), cache_(std::move(cache)), env_(std::move(environment)) {
    // Hooks left empty are filled here, so later code calls clock, jitter, log and workingDir
    // without a check. sleep and semaphore may stay empty and are tested where they are used.
    if (!env_.clock) env_.clock = [] { return Timestamp::now(); };
    if (!env_.jitter) env_.jitter = randomJitter;
    if (!env_.log) env_.log = [](const std::string& line) { QYLog::shared().log("harvest", line); };
    if (env_.preferencesFile.empty())
        env_.preferencesFile = GrokPreferencesFile::fileIn(supportFolder);
    // The path is captured by value, because the lambda outlives the supportFolder reference.
    if (!env_.workingDir)
        env_.workingDir = [scratch = supportFolder / "Scratch"] {
            return QuarryPaths::ensureDirectory(scratch).string();
        };
}

void HarvestExecutor::log(const std::string& line) const {
    env_.log(line);
}

std::optional<std::string> HarvestExecutor::newestSnowflakeId(const std::vector<XPost>& posts) {
    std::optional<std::string> newest;
    for (const auto& post : posts) {
        if (!post.url) continue;
        std::string id = LeadStore::normalizedPostId(*post.url);
        // Without the comparison, a value that is merely the lower-cased URL would win on length
        // alone.
        if (id.empty() || id == Text::lowercased(*post.url) || id.size() <= 14) continue;
        // For decimal ids without leading zeros, the longer one is larger and equal lengths
        // compare as text, so no number can overflow: "1000000000000000" beats "999999999999999".
        if (!newest || id.size() > newest->size() || (id.size() == newest->size() && id > *newest))
            newest = std::move(id);
    }
    return newest;
}

// Counts the call as one hit or one miss, however many tries it takes. The caller must record the
// returned rung before the next call, since its index is the present size of the outcome list.
HarvestRungOutcome HarvestExecutor::executeRung(const Request& request, RunState& state,
                                                const HarvestCall& call, bool isPendingRetry,
                                                bool fresh) const {
    Outcome& outcome = state.outcome;
    HarvestRungOutcome rung{call, XSearchResult{},
                            static_cast<std::int64_t>(outcome.rungOutcomes.size()), isPendingRetry,
                            false};
    const std::string key =
        HarvestCacheStore::cacheKey(request.operators, call, request.cadenceBucket);
    if (cache_) {
        if (auto posts = cache_->get(key, env_.clock())) {
            log("monitor=" + request.monitorId + " cache HIT key=" + key.substr(0, 8) +
                " posts=" + std::to_string(posts->size()));
            rung.result = XSearchResult{
                true, call.query, request.model, std::move(*posts), {}, {}, {}, {}, {}};
            rung.fromCache = true;
            ++outcome.cacheHits;
            return rung;
        }
    }
    ++outcome.cacheMisses;
    FleetGrokSemaphore& semaphore =
        env_.semaphore ? *env_.semaphore : FleetGrokSemaphore::shared(env_.preferencesFile);
    TurnEventSink forward;
    if (request.emitGrok)
        forward = [&request](const ACPTurnEvent& event) { request.emitGrok(event, "search"); };
    // t is the number of tries already failed. With maxRetries at 3 it runs 0, 1, 2, and a failure
    // at 2 no longer meets t + 1 < maxRetries, so that result is returned.
    for (int t = 0;;) {
        XSearchResult result;
        {
            XSearchRequest search{call.query,
                                  call.limit,
                                  "monitor:" + request.monitorId + ":harvest",
                                  request.model,
                                  env_.workingDir(),
                                  fresh && t == 0,
                                  std::string(toolRestriction),
                                  request.harvestMaxTurns};
            // Taken after the request is built, so creating the working folder does not use up
            // slot time.
            SlotHold slot(semaphore);
            result = search_(search, forward, request.stop);
        }
        if (result.success) {
            // Only successes are stored; a stored failure would be served until it expired.
            if (cache_) cache_->put(key, result.posts, request.cacheTTLSeconds, env_.clock());
            rung.result = std::move(result);
            return rung;
        }
        if (result.error && result.error->retryable && t + 1 < maxRetries &&
            !request.stop.stop_requested()) {
            // The slot is free during the pause, so other runs' searches go ahead.
            const std::chrono::duration<double> pause(retryBaseDelaySeconds * std::pow(2.0, t) +
                                                      env_.jitter());
            if (env_.sleep)
                env_.sleep(pause);
            else
                sleepUnlessStopped(pause, request.stop);
            // A stop during the pause hands back the failed result of the last try, so the call
            // still counts as failed.
            if (request.stop.stop_requested()) {
                rung.result = std::move(result);
                return rung;
            }
            ++t;
            // t has already been raised, so the first retry is logged as 2/3: the number of the
            // try about to start.
            log("monitor=" + request.monitorId + " rung retry " + std::to_string(t + 1) + "/" +
                std::to_string(maxRetries));
            continue;
        }
        rung.result = std::move(result);
        return rung;
    }
}

HarvestExecutor::Outcome HarvestExecutor::execute(const Request& request) const {
    RunState state;
    Outcome& outcome = state.outcome;
    outcome.plannedCallCount = static_cast<std::int64_t>(request.plannedCalls.size());
    const auto slices = static_cast<std::int64_t>(request.pendingSlices.size());

    // sliceCalls keeps the order of request.pendingSlices; the retry loop reads both with one
    // index.
    std::vector<HarvestCall> sliceCalls;
    std::unordered_set<std::string> sliceKeys;
    for (const auto& slice : request.pendingSlices) {
        sliceCalls.push_back(HarvestPlanner::call(slice, request.operators, sliceCallLimit));
        sliceKeys.insert(sliceCalls.back().dedupeKey());
    }
    std::vector<HarvestCall> remaining;
    // Keeps a range from being fetched twice in one run. The key leaves out the limit, so a
    // planned call for 20 posts still matches its slice call for 10.
    for (const auto& call : request.plannedCalls)
        if (!sliceKeys.contains(call.dedupeKey())) remaining.push_back(call);

    auto progress = [&](std::string detail) {
        if (!request.emitActivity) return;
        request.emitActivity(RunActivityEvent{
            0, env_.clock(), ActivityKind::legProgress, "search", {}, std::move(detail), {}, {}});
    };
    // The returned reference points into rungOutcomes and holds only until the next record, as
    // push_back may move the elements.
    auto record = [&](HarvestRungOutcome rung) -> const HarvestRungOutcome& {
        if (rung.result.success) {
            ++outcome.rungSuccessCount;
        } else {
            ++outcome.rungFailCount;
            outcome.anyRungFailed = true;
        }
        outcome.rungOutcomes.push_back(std::move(rung));
        return outcome.rungOutcomes.back();
    };
    // Computes fields from the finished lists, so it must run after the last record and the last
    // kept slice, on both ways out.
    auto finish = [&] {
        outcome.executedCallCount = static_cast<std::int64_t>(outcome.rungOutcomes.size());
        outcome.incompleteHarvest = outcome.anyRungFailed || !outcome.pendingSlices.empty();
    };

    for (std::int64_t i = 0; i < slices; ++i) {
        if (request.stop.stop_requested()) break;
        progress("Retrying pending slice " + std::to_string(i + 1) + " of " +
                 std::to_string(slices));
        const auto& done = record(
            executeRung(request, state, sliceCalls[static_cast<std::size_t>(i)], true, false));
        // A slice that succeeded leaves the pending list by not being copied into the new one.
        if (done.result.success) continue;
        const HarvestSlice& slice = request.pendingSlices[static_cast<std::size_t>(i)];
        // A new slice starts at 1. Failed retries raise it to 2 and then 3, and a failure at 3
        // drops it, so a range gets its first call and three retries.
        if (slice.attempts >= 3) {
            log("monitor=" + request.monitorId +
                " pending slice exhausted attempts=" + std::to_string(slice.attempts));
            continue;
        }
        // A negative stored count restarts at 1, as a count of 0 does.
        outcome.pendingSlices.push_back(HarvestSlice{slice.sinceId, slice.maxId, request.now,
                                                     slice.attempts < 0 ? 1 : slice.attempts + 1});
    }

    if (remaining.empty() || request.stop.stop_requested()) {
        finish();
        return outcome;
    }

    const HarvestCall& head = remaining.front();
    const auto& headDone =
        record(executeRung(request, state, head, false, request.fresh && slices == 0));
    if (!headDone.result.success) {
        // A head call without a since id leaves no slice; its failure shows only in the counts and
        // flags.
        if (head.sinceId)
            outcome.pendingSlices.push_back(
                HarvestSlice{*head.sinceId, head.maxId, request.now, 1});
    } else {
        outcome.headRungSucceeded = true;
        // Read before the loop, where the next record may invalidate headDone.
        outcome.headNewestId = newestSnowflakeId(headDone.result.posts);
        // As many posts as the limit suggests that older ones were cut off. With a limit of 20, 20
        // posts lead on to the next rung and 19 end the harvest.
        bool full = static_cast<std::int64_t>(headDone.result.posts.size()) >= head.limit;
        for (std::size_t k = 1; full && k < remaining.size() && !request.stop.stop_requested();
             ++k) {
            const auto executed = static_cast<std::int64_t>(outcome.rungOutcomes.size());
            if (!(executed - slices < outcome.plannedCallCount - slices)) break;
            progress("Expanding harvest (saturated at " + std::to_string(head.limit) + ")");
            const HarvestCall& rung = remaining[k];
            const auto& done = record(executeRung(request, state, rung, false, false));
            if (done.result.success) {
                full = static_cast<std::int64_t>(done.result.posts.size()) >= head.limit;
                continue;
            }
            auto since = rung.sinceId ? rung.sinceId : head.sinceId;
            if (since)
                outcome.pendingSlices.push_back(HarvestSlice{*since, rung.maxId, request.now, 1});
            // In an incremental plan the older rungs share this since id and have lower max ids,
            // so the range of the slice just kept spans theirs.
            break;
        }
    }

    finish();
    log("monitor=" + request.monitorId + " executed=" + std::to_string(outcome.executedCallCount) +
        "/" + std::to_string(outcome.plannedCallCount) + " hits=" +
        std::to_string(outcome.cacheHits) + " misses=" + std::to_string(outcome.cacheMisses) +
        " pending=" + std::to_string(outcome.pendingSlices.size()) +
        " headOk=" + (outcome.headRungSucceeded ? "true" : "false"));
    return outcome;
}

} // namespace quarry
