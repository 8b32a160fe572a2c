/*
 * Sends the assembled posts to the relevance judge in batches and collects one decision per post.
 * Posts that `partitionForJudge` settles by itself skip the judge and go straight into the
 * decisions. `withoutVerdict` compares each answer with what was asked, which drives the single
 * repeat request and the list of unjudged posts. `judging` returns nothing when the run may go on,
 * even if some batches failed; it returns a result when the run was stopped or when the judge gave
 * no verdict at all.
 */
#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "QuarryEngine/Monitor/MonitorRunState.h"
#include "QuarryEngine/Monitor/MonitorRunner.h"
#include "QuarryEngine/Store/LeadStore.h"

// The run's judging: the assembled posts in batches before the relevance judge, a batch's
// skipped posts asked about once more, and the posts still without a verdict kept for the next run.

namespace quarry {

namespace {

// Adds to `kept` the decisions for posts of `asked`, one per post, and returns the posts of
// `asked` that got none. A decision for a post not asked about is dropped.
std::vector<TweetData> withoutVerdict(const std::vector<TweetData>& asked,
                                      const std::vector<RelevanceDecision>& decisions,
                                      std::vector<RelevanceDecision>& kept) {
    // The keys are views into the strings of `decisions`, which outlives the map.
    std::map<std::string_view, const RelevanceDecision*> byId;
    // The first decision for an id wins and later ones are ignored. Asked about A, B and C, with
    // answers B, B and D, the function keeps the first B, drops D and returns A and C.
    for (const RelevanceDecision& d : decisions) byId.try_emplace(d.postId, &d);
    std::vector<TweetData> missing;
    for (const TweetData& post : asked) {
        auto found = byId.find(post.postId);
        if (found == byId.end()) {
            missing.push_back(post);
            continue;
        }
        kept.push_back(*found->second);
        // Each decision is used up once, so `kept` cannot receive the same one twice.
        byId.erase(found);
    }
    return missing;
}

} // namespace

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
    // With 45 posts and a batch size of 20 the ranges are 0 to 20, 20 to 40 and 40 to 45; the
    // `min` keeps the last one inside the list. With nothing to judge there are no batches.
    for (std::size_t at = 0; at < partition.judge.size(); at += batchSize) {
        auto end = std::min(partition.judge.size(), at + batchSize);
        batches.emplace_back(partition.judge.begin() + static_cast<std::ptrdiff_t>(at),
                             partition.judge.begin() + static_cast<std::ptrdiff_t>(end));
    }
    const auto batchCount = static_cast<std::int64_t>(batches.size());
    std::int64_t succeeded = 0;
    std::optional<ErrorEnvelope> lastError;
    const TurnSink sink = [&recorder](const ACPTurnEvent& e) { recorder.grok(e, "relevance"); };
    // A judge made for this run is requested only when there is a batch to send; otherwise the
    // standing one is taken and not called.
    const Judge judge = batches.empty() || !env_.judgeForRun ? judge_ : env_.judgeForRun();
    std::int64_t judged = 0;
    // A stop request ends the loop between batches. The posts not reached are not counted as
    // unjudged here, because the check after the loop returns the cancellation.
    for (std::int64_t k = 0; k < batchCount && !state.stop.stop_requested(); ++k) {
        const auto& batch = batches[static_cast<std::size_t>(k)];
        const std::string group = std::to_string(k + 1);
        if (batchCount >= 2)
            recorder.record(ActivityKind::legProgress, "relevance",
                            "Judging " + std::to_string(batch.size()) + " posts (group " + group +
                                " of " + std::to_string(batchCount) + ")");
        // Only the first request of a run carries the caller's wish for a fresh answer; later
        // batches and repeat requests pass false.
        RelevanceJudgeResult result = judge(
            RelevanceJudgeRequest::make(state.monitor, batch, k, k == 0 && state.request.fresh),
            sink, state.stop);
        std::optional<ErrorEnvelope> error = result.error;
        std::vector<RelevanceDecision> verdicts;
        // Starts as the whole batch, so a failed call leaves all its posts unjudged. Such a call
        // is not repeated; only a successful answer with gaps is.
        std::vector<TweetData> missing = batch;
        if (result.success) {
            missing = withoutVerdict(batch, result.decisions, verdicts);
            if (!missing.empty() && !state.stop.stop_requested()) {
                // A judge that skipped posts is asked once more, for those alone.
                monitorrun::logRun("monitor=" + state.monitor.id + " judge gave no verdict for " +
                                   std::to_string(missing.size()) + "/" +
                                   std::to_string(batch.size()) + " posts of group " + group +
                                   "; asking again");
                recorder.record(ActivityKind::legProgress, "relevance",
                                "Asking again for " +
                                    monitorrun::plural(static_cast<std::int64_t>(missing.size()),
                                                       "post", "posts") +
                                    " of group " + group + " the judge did not answer");
                RelevanceJudgeResult again =
                    judge(RelevanceJudgeRequest::make(state.monitor, missing, k, false), sink,
                          state.stop);
                // The second call's error replaces the first. If that call fails, `missing` stays
                // as it was, and the verdicts from the first answer are still kept.
                error = again.error;
                if (again.success) missing = withoutVerdict(missing, again.decisions, verdicts);
            }
        }
        // Counts verdicts from the judge alone, without the posts settled beforehand; the test for
        // a failed run below depends on that.
        judged += static_cast<std::int64_t>(verdicts.size());
        state.decisions.insert(state.decisions.end(), verdicts.begin(), verdicts.end());
        if (missing.empty()) {
            ++succeeded;
            continue;
        }
        // Posts still without a verdict are unjudged: the batch fails for them, so the run says
        // so and the mark stays below them.
        if (result.success) {
            std::string message =
                "The judge gave no verdict for " + std::to_string(missing.size()) + " of " +
                monitorrun::plural(static_cast<std::int64_t>(batch.size()), "post", "posts") +
                ", even when asked again";
            if (error) message += " (" + error->message + ")";
            error = monitorrun::plainError("RELEVANCE_JUDGE_FAILED", message + ".");
        }
        recorder.record(ActivityKind::legFailed, "relevance",
                        "Judging group " + group +
                            " hit a snag: " + (error ? error->message : std::string("unknown")));
        lastError = error;
        state.unjudged += static_cast<std::int64_t>(missing.size());
        state.unjudgedPosts.insert(state.unjudgedPosts.end(), missing.begin(), missing.end());
        state.batchErrors.push_back(
            error ? *error
                  : monitorrun::plainError("RELEVANCE_JUDGE_FAILED", "Relevance judgment failed."));
    }

    // Comes before the failure handling, so that a run stopped before its first verdict ends as
    // cancelled and not as a judge failure.
    if (auto cancelled = cancelledIfStopped(state)) return cancelled;
    // Posts an earlier run left unjudged that are unjudged still: the run says so.
    const auto stillUnjudged = static_cast<std::int64_t>(std::count_if(
        state.unjudgedPosts.begin(), state.unjudgedPosts.end(),
        [&](const TweetData& post) { return state.carriedIds.contains(post.postId); }));
    // Held apart from the batch errors because it has two destinations: behind the main error when
    // the whole run fails, or at the end of the batch errors when it goes on.
    std::optional<ErrorEnvelope> notJudgedAgain;
    if (stillUnjudged > 0) {
        notJudgedAgain = monitorrun::plainError(
            "RELEVANCE_JUDGE_FAILED",
            monitorrun::plural(stillUnjudged, "post", "posts") +
                " an earlier run left unjudged could not be judged again; the next run tries " +
                (stillUnjudged == 1 ? "it" : "them") + " once more.");
        monitorrun::logRun("monitor=" + state.monitor.id + " " + std::to_string(stillUnjudged) +
                           " posts left unjudged again");
    }
    // The run fails only if there was something to judge and not one verdict came back. If
    // `partitionForJudge` settled everything, or no posts were assembled, the run carries on.
    if (!partition.judge.empty() && judged == 0) {
        ErrorEnvelope error = lastError ? *lastError
                                        : monitorrun::plainError("RELEVANCE_JUDGE_FAILED",
                                                                 "Relevance judgment failed.");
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
        // A failed write is only logged: the caller still receives the judge's error as the reason
        // the run failed.
        if (!recorded.ok())
            monitorrun::logRun("run=" + run.id + " record not saved: " + recorded.error().message);
        recorder.record(ActivityKind::legFailed, "relevance", error.message);
        recorder.record(ActivityKind::phaseChanged, std::nullopt, "failed");
        return state.result(false, error);
    }
    if (notJudgedAgain) state.batchErrors.push_back(*notJudgedAgain);
    // Includes the posts settled without the judge, so it can be larger than `judged`. With 60
    // posts in three batches of 20 and 2 left open in one of them, the text is "58 posts judged, 2
    // unjudged (2/3 batches)", and the progress is 58 of 60.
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

} // namespace quarry
