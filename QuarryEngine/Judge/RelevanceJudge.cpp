#include "QuarryEngine/Judge/RelevanceJudge.h"

#include <algorithm>
#include <cctype>
#include <unordered_map>

#include "QuarryEngine/Judge/JudgePrompt.h"
#include "QuarryEngine/Platform/QYLog.h"

namespace quarry {

namespace {

// An id from the judge's answer as a log line may show it: letters and digits only, short.
std::string loggableId(std::string_view id) {
    std::string out;
    for (char c : id.substr(0, 24)) out += std::isalnum(static_cast<unsigned char>(c)) ? c : '?';
    return out;
}

// Verdicts for ids the batch did not hold are ignored; the log says so, naming a few of them.
void logForeignVerdicts(const std::map<std::string, std::string>& verdicts,
                        const std::unordered_map<std::string_view, std::size_t>& asked,
                        std::int64_t extra, const std::string& monitorId) {
    std::string named;
    int shown = 0;
    for (const auto& [id, fit] : verdicts) {
        if (asked.contains(id)) continue;
        if (shown++ == 3) {
            named += " ...";
            break;
        }
        named += (named.empty() ? "" : " ") + loggableId(id);
    }
    QYLog::shared().log("judge", "monitor=" + monitorId + " ignored " + std::to_string(extra) +
                                     " verdict(s) for posts not asked about: " + named);
}

} // namespace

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

    if (extra > 0) logForeignVerdicts(verdicts, position, extra, request.monitor.id);

    // A post without a verdict gets no decision: it was not judged, so the run can ask again
    // and, failing that, keep it for a later run instead of filing it as noise.
    std::vector<RelevanceDecision> decisions;
    decisions.reserve(request.posts.size());
    for (const auto& post : request.posts) {
        auto found = verdicts.find(post.postId);
        if (found == verdicts.end()) continue;
        decisions.push_back(
            {post.postId, JudgePrompt::judgment(found->second), std::nullopt, std::nullopt});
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
