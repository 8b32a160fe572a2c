#pragma once

#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "QuarryCore/Judge/JudgeWorkerVerdict.h"
#include "QuarryCore/Monitor/RelevanceJudgeRequest.h"
#include "QuarryCore/Post/RelevanceJudgeResult.h"
#include "QuarryEngine/Grok/ACPTurnEvent.h"
#include "QuarryEngine/Judge/JudgeWorkerService.h"

namespace quarry {

// Decides, for one batch of a monitor's newly harvested posts, which authors are a strong
// match: the judging prompt goes to the judge service and the answer comes back as one
// decision per post, strong or noise, with coverage counts. It never judges locally and never
// throws. An immutable value; one judge may serve concurrent calls.
class RelevanceJudge {
public:
    // Receives the events of a model's turn as it streams, for judges that stream one; may be
    // empty. Called on the judging thread.
    using EventSink = std::function<void(const ACPTurnEvent&)>;
    using Classify = std::function<RelevanceJudgeResult(const RelevanceJudgeRequest&,
                                                        const EventSink&, std::stop_token)>;

    // Without a client every non-empty batch fails with JUDGE_NOT_CONFIGURED. `installId` is
    // the installation's identity (InstallIdentity), sent with every batch.
    RelevanceJudge(std::optional<JudgeWorkerService> judgeWorker, std::string installId);
    // A judge whose non-empty batches go to `classify` (another backend, or a failure).
    static RelevanceJudge through(Classify classify);

    // An empty batch succeeds at once without asking anyone. The judge service answers in one
    // piece, so this judge never calls `events`. Stopping `stop` ends the batch at once.
    RelevanceJudgeResult judge(const RelevanceJudgeRequest& request, const EventSink& events = {},
                               std::stop_token stop = {}) const;

    // One batch through the service client.
    static RelevanceJudgeResult runJudge(const RelevanceJudgeRequest& request,
                                         const JudgeWorkerService& worker,
                                         const std::string& installId, std::stop_token stop = {});

    // Checks an answer against its batch. Cached verdicts override the answer's; a post without
    // a verdict gets no decision (it is unjudged, not noise); verdicts for ids the batch does
    // not hold are ignored and logged; decisions follow the last position of their post id. An
    // answer with no verdict at all fails.
    static RelevanceJudgeResult
    validatedLean(const std::string& answer, const RelevanceJudgeRequest& request,
                  const std::optional<std::string>& rawAnswer,
                  const std::vector<JudgeWorkerVerdict>& cachedVerdicts);

    const std::optional<JudgeWorkerService>& judgeWorker() const { return judgeWorker_; }

private:
    std::optional<JudgeWorkerService> judgeWorker_;
    Classify classify_;
};

} // namespace quarry
