#include "QuarryEngine/Judge/RelevanceJudge.h"

#include <algorithm>
#include <unordered_map>

#include "QuarryEngine/Judge/JudgePrompt.h"

namespace quarry {

RelevanceJudge::RelevanceJudge(std::optional<JudgeWorkerService> judgeWorker, std::string installId)
    : judgeWorker_(std::move(judgeWorker)) {
    if (judgeWorker_) {
        // The service's answer does not stream: the sink is not passed on.
        classify_ = [worker = *judgeWorker_,
                     installId = std::move(installId)](const RelevanceJudgeRequest& request,
                                                       const EventSink&, std::stop_token stop) {
            return runJudge(request, worker, installId, stop);
        };
    } else {
        classify_ = [](const RelevanceJudgeRequest&, const EventSink&, std::stop_token) {
            return RelevanceJudgeResult{false,
                                        {},
                                        std::nullopt,
                                        ErrorEnvelope::plain("JUDGE_NOT_CONFIGURED",
                                                             "Judge worker is not configured.",
                                                             false),
                                        std::nullopt};
        };
    }
}

RelevanceJudge RelevanceJudge::through(Classify classify) {
    RelevanceJudge judge(std::nullopt, {});
    judge.classify_ = std::move(classify);
    return judge;
}

RelevanceJudgeResult RelevanceJudge::judge(const RelevanceJudgeRequest& request,
                                           const EventSink& events, std::stop_token stop) const {
    if (request.posts.empty()) return {true, {}, std::nullopt, std::nullopt, std::nullopt};
    return classify_(request, events, stop);
}

RelevanceJudgeResult RelevanceJudge::runJudge(const RelevanceJudgeRequest& request,
                                              const JudgeWorkerService& worker,
                                              const std::string& installId, std::stop_token stop) {
    JudgeWorkerBatchRequest batch;
    batch.installId = installId;
    batch.monitorId = request.monitor.id;
    batch.findFingerprint = JudgePrompt::findFingerprint(request.monitor.find);
    batch.prompt = JudgePrompt::build(request.monitor, request.posts, request.batchIndex);
    for (const auto& post : request.posts) batch.postIds.push_back(post.postId);
    batch.priority = (request.batchIndex == 0 && request.fresh) ? JudgeWorkerPriority::fast
                                                                : JudgeWorkerPriority::slow;

    JudgeWorkerBatchOutcome outcome = worker.judgeBatch(batch, stop);
    if (outcome.success && outcome.answer) {
        RelevanceJudgeResult validated =
            validatedLean(*outcome.answer, request, outcome.answer, outcome.cachedVerdicts);
        if (!validated.success) return validated;
        // The cached verdicts are counted once more, as the service's own coverage figure.
        validated.health->parsed += static_cast<std::int64_t>(outcome.cachedVerdicts.size());
        return validated;
    }
    return {false,
            {},
            outcome.answer,
            outcome.error.value_or(
                ErrorEnvelope::plain("RELEVANCE_JUDGE_FAILED", "Relevance judgment failed.", true)),
            std::nullopt};
}

RelevanceJudgeResult
RelevanceJudge::validatedLean(const std::string& answer, const RelevanceJudgeRequest& request,
                              const std::optional<std::string>& rawAnswer,
                              const std::vector<JudgeWorkerVerdict>& cachedVerdicts) {
    std::map<std::string, std::string> verdicts = JudgePrompt::parseVerdicts(answer);
    for (const auto& cached : cachedVerdicts)
        verdicts.insert_or_assign(cached.id, JudgePrompt::normalizeFit(cached.fit));
    if (verdicts.empty() && !request.posts.empty())
        return {false,
                {},
                rawAnswer,
                ErrorEnvelope::plain("RELEVANCE_JUDGE_FAILED",
                                     "Judge returned an unparseable answer.", true),
                std::nullopt};

    // Each requested id with the place of its last occurrence.
    std::unordered_map<std::string_view, std::size_t> position;
    position.reserve(request.posts.size());
    for (std::size_t i = 0; i < request.posts.size(); ++i) position[request.posts[i].postId] = i;
    std::int64_t missing = 0;
    for (std::size_t i = 0; i < request.posts.size(); ++i)
        if (position.at(request.posts[i].postId) == i &&
            !verdicts.contains(request.posts[i].postId))
            ++missing;
    std::int64_t extra = 0;
    for (const auto& [id, fit] : verdicts)
        if (!position.contains(id)) ++extra;

    std::vector<RelevanceDecision> decisions;
    decisions.reserve(request.posts.size());
    for (const auto& post : request.posts) {
        auto found = verdicts.find(post.postId);
        decisions.push_back({post.postId,
                             JudgePrompt::judgment(found == verdicts.end() ? "no" : found->second),
                             std::nullopt, std::nullopt});
    }
    // A repeated post id's decisions all move to the place of its last occurrence; without
    // one the decisions are in place already.
    if (position.size() != request.posts.size())
        std::stable_sort(decisions.begin(), decisions.end(), [&](const auto& a, const auto& b) {
            return position.at(a.postId) < position.at(b.postId);
        });
    return {true, std::move(decisions), rawAnswer, std::nullopt,
            RelevanceJudgeHealth{static_cast<std::int64_t>(verdicts.size()), missing, extra}};
}

} // namespace quarry
