#include <gtest/gtest.h>

#include <mutex>
#include <vector>

#include "QuarryEngine/Judge/JudgeWorkerService.h"
#include "QuarryEngine/Judge/RelevanceJudge.h"
#include "tests/QuarryEngine/Judge/JudgeTestSupport.h"
#include "tests/support/FakeJudgeService.h"
#include "tests/support/TemporaryHome.h"

namespace quarry {
namespace {
namespace QUARRY_UNIT {

using testing::FakeJudgeService;
using namespace std::chrono_literals;

// Sends every exchange through the real HTTP client and keeps what was asked of it.
struct RecordingSession {
    std::mutex mutex;
    std::vector<HttpRequest> sent;
    JudgeWorkerService::Session session() {
        return [this](const HttpRequest& request) {
            {
                std::lock_guard lock(mutex);
                sent.push_back(request);
            }
            return HttpClient::send(request);
        };
    }
};

// A slow or silent service must not hold a batch for the whole job deadline: every submit and
// result request gives up after a minute without a byte moving, and after two minutes in all;
// the synchronous completion may take the client's full deadline but has the same idle limit.
TEST(JudgeWorkerLimits, EveryRequestCarriesTheIdleAndTotalLimits) {
    testing::TemporaryHome home;
    FakeJudgeService fake;
    fake.scriptSubmit({{200, FakeJudgeService::submitted("job-1", {{"1", "yes"}}, 1)}});
    fake.scriptResult(
        {{200, FakeJudgeService::result("running")},
         {200, FakeJudgeService::result("done", FakeJudgeService::Verdicts{{"2", "no"}})}});
    fake.scriptComplete({{200, R"({"answer":"fine"})"}});
    RecordingSession recording;
    auto service = JudgeWorkerService::make(
        fake.baseURL(), "tok", "m", 900, 0.01, [](auto, auto) {}, recording.session());
    ASSERT_TRUE(service);

    auto outcome = service->judgeBatch({"inst_12345678",
                                        "mon-1",
                                        std::string(64, 'a'),
                                        "p",
                                        {"1", "2"},
                                        JudgeWorkerPriority::fast,
                                        std::nullopt});
    ASSERT_TRUE(outcome.success) << (outcome.error ? outcome.error->message : "");
    auto completion = service->complete("prompt");
    ASSERT_TRUE(completion.completion);

    ASSERT_EQ(recording.sent.size(), 4u); // submit, two polls, completion
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(recording.sent[i].idleTimeout, 60s) << i;
        EXPECT_EQ(recording.sent[i].timeout, 120s) << i;
    }
    EXPECT_EQ(recording.sent[0].method, "POST");
    EXPECT_EQ(recording.sent[1].method, "GET");
    EXPECT_EQ(recording.sent[3].idleTimeout, 60s);
    EXPECT_EQ(recording.sent[3].timeout, 900s);
    EXPECT_EQ(fake.requests().size(), 4u);
}

// The event sink is part of the judge's signature for judges that stream a model's turn; the
// judge service answers in one piece, so none of this judge's paths reports an event, and the
// results are those of a call without a sink.
TEST(RelevanceJudgeEvents, TheJudgeNeverCallsItsEventSink) {
    testing::TemporaryHome home;
    FakeJudgeService fake;
    fake.useModel("hiring");
    int events = 0;
    const RelevanceJudge::EventSink sink = [&](const ACPTurnEvent&) { ++events; };

    std::vector<TweetData> posts{testing::judgePost("1", "a", "we are hiring a designer"),
                                 testing::judgePost("2", "b", "nice weather")};
    const RelevanceJudgeRequest request{testing::judgeMonitor(), posts, 0, true};
    const RelevanceJudgeRequest empty{testing::judgeMonitor(), {}, 0, true};

    RelevanceJudge unconfigured(std::nullopt, "inst_limits");
    EXPECT_EQ(unconfigured.judge(request, sink), unconfigured.judge(request));
    EXPECT_EQ(unconfigured.judge(empty, sink), unconfigured.judge(empty));

    RelevanceJudge judge(
        JudgeWorkerService::make(fake.baseURL(), "", "m", 5, 0.01, [](auto, auto) {}),
        "inst_limits");
    auto streamed = judge.judge(request, sink);
    ASSERT_TRUE(streamed.success);
    EXPECT_EQ(streamed.decisions.at(0).judgment, RelevanceJudgment::strong);
    EXPECT_EQ(streamed.decisions.at(1).judgment, RelevanceJudgment::noise);
    EXPECT_EQ(events, 0);
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry
