/*
 * Checks how RelevanceJudge turns a judge service's answer into decisions about a batch of posts.
 * The first tests hand validatedLean() an answer text, a request and cached verdicts directly, so
 * no service takes part. The later ones go through judge() with a client pointed at a
 * FakeJudgeService, which lets them inspect the submitted body and script failures. batch() builds
 * the requests and judged() cuts results down to pairs that compare easily. A failure is expected
 * as an error inside the returned result, not as an exception.
 */
#include <gtest/gtest.h>

#include <boost/json.hpp>

#include "QuarryEngine/Judge/JudgePrompt.h"
#include "QuarryEngine/Judge/RelevanceJudge.h"
#include "QuarryEngine/Platform/QYLog.h"
#include "tests/QuarryEngine/Judge/JudgeTestSupport.h"
#include "tests/support/FakeJudgeService.h"

namespace quarry {
namespace {
namespace QUARRY_UNIT {

using testing::FakeJudgeService;
using testing::judgeMonitor;
using testing::judgePost;

// Repeated ids are kept as separate posts, which the repeated-id case relies on. The texts differ
// by id and contain nothing about hiring, so a test that wants a strong match has to set the text
// itself.
RelevanceJudgeRequest batch(std::vector<std::string> ids, std::int64_t index = 0,
                            bool fresh = false) {
    std::vector<TweetData> posts;
    for (const auto& id : ids) posts.push_back(judgePost(id, "h" + id, "text " + id));
    return {judgeMonitor(), std::move(posts), index, fresh};
}

// Keeps the order of the decisions, so comparing the pairs also checks their order. It fails the
// calling test if a decision carries a reason or a quote, since the answers used here supply
// neither.
std::vector<std::pair<std::string, RelevanceJudgment>> judged(const RelevanceJudgeResult& r) {
    std::vector<std::pair<std::string, RelevanceJudgment>> out;
    for (const auto& d : r.decisions) {
        EXPECT_FALSE(d.reason || d.sourceQuote);
        out.emplace_back(d.postId, d.judgment);
    }
    return out;
}

constexpr auto S = RelevanceJudgment::strong;
constexpr auto N = RelevanceJudgment::noise;

TEST(RelevanceJudge, ValidatesAnAnswerAgainstItsBatch) {
    struct Case {
        const char* label;
        std::vector<std::string> ids;
        std::string answer;
        std::vector<JudgeWorkerVerdict> cached;
        std::vector<std::pair<std::string, RelevanceJudgment>> decisions;
        // The second number counts posts left without a verdict: three posts with two answered
        // give 1. The last counts foreign ids, a repeated one once: 8, 9 and 9 give 2.
        RelevanceJudgeHealth health;
    };
    // Fit words are matched without regard to case or surrounding spaces, and an unknown word such
    // as "maybe" becomes noise instead of being dropped. A cached verdict beats the answer's for
    // the same id and also fills in for a post the answer left out. For posts A, B, A both A's get
    // a decision, but after B, because the id takes its last position.
    const std::vector<Case> cases = {
        {"one missing gets no decision",
         {"1", "2", "3"},
         R"({"verdicts":[{"id":"1","fit":"Strong"},{"id":"3","fit":"no"}]})",
         {},
         {{"1", S}, {"3", N}},
         {2, 1, 0}},
        {"only foreign ids: no decision at all",
         {"1", "2"},
         R"({"verdicts":[{"id":"8","fit":"yes"},{"id":"9","fit":"yes"},{"id":"9","fit":"no"}]})",
         {},
         {},
         {2, 2, 2}},
        {"fit words",
         {"1", "2", "3", "4"},
         R"({"verdicts":[{"id":"1","fit":"TRUE"},{"id":"2","fit":" yes "},{"id":"3","fit":"weak"},{"id":"4","fit":"maybe"}]})",
         {},
         {{"1", S}, {"2", S}, {"3", N}, {"4", N}},
         {4, 0, 0}},
        {"cached overrides",
         {"1", "2"},
         R"({"verdicts":[{"id":"1","fit":"yes"}]})",
         {{"1", "no"}, {"2", "yes"}},
         {{"1", N}, {"2", S}},
         {2, 0, 0}},
        {"repeated id moves to its last place",
         {"A", "B", "A"},
         R"({"verdicts":[{"id":"A","fit":"yes"},{"id":"B","fit":"no"}]})",
         {},
         {{"B", N}, {"A", S}, {"A", S}},
         {2, 0, 0}},
    };
    for (const auto& c : cases) {
        auto request = batch(c.ids);
        // The raw text differs from the answer on purpose: it must be passed through to the
        // result, not rebuilt from the answer.
        auto result = RelevanceJudge::validatedLean(c.answer, request, "raw", c.cached);
        ASSERT_TRUE(result.success) << c.label;
        EXPECT_EQ(judged(result), c.decisions) << c.label;
        EXPECT_EQ(result.health, c.health) << c.label;
        EXPECT_EQ(result.rawAnswer, "raw");
    }
    // An empty verdict list for a non-empty batch is a failure even though it is well-formed JSON,
    // whereas a list holding nothing but foreign ids succeeds with no decisions. The raw text
    // survives the failure.
    auto empty = RelevanceJudge::validatedLean(R"({"verdicts":[]})", batch({"1"}), "kept", {});
    EXPECT_EQ(empty, (RelevanceJudgeResult{false,
                                           {},
                                           "kept",
                                           ErrorEnvelope{"RELEVANCE_JUDGE_FAILED",
                                                         "Judge returned an unparseable answer.",
                                                         std::nullopt, std::nullopt, false, true,
                                                         std::nullopt, std::nullopt},
                                           std::nullopt}));
    // With no posts there is nothing to decide, so even text that is not JSON succeeds.
    auto noPosts = RelevanceJudge::validatedLean("prose", batch({}), std::nullopt, {});
    EXPECT_TRUE(noPosts.success);
    EXPECT_EQ(noPosts.health, (RelevanceJudgeHealth{0, 0, 0}));
}

TEST(RelevanceJudge, VerdictsForPostsNotAskedAboutAreLoggedWithTheirIdsMadeSafe) {
    // The log file is the one of the program's first line; every line also goes to standard
    // error.
    ASSERT_TRUE(QYLog::shared().drain(std::chrono::seconds(10)));
    ::testing::internal::CaptureStderr();
    auto result = RelevanceJudge::validatedLean(
        R"({"verdicts":[{"id":"1","fit":"yes"},{"id":"7\u001b[2J","fit":"yes"}]})", batch({"1"}),
        std::nullopt, {});
    // The captured text is complete only once queued lines are written, so this drain must come
    // before the capture is read. It is an EXPECT because an ASSERT would return here and leave
    // stderr captured for later tests.
    EXPECT_TRUE(QYLog::shared().drain(std::chrono::seconds(10)));
    const std::string log = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(result.success);
    EXPECT_EQ(judged(result), (std::vector<std::pair<std::string, RelevanceJudgment>>{{"1", S}}));
    // Both the escape character and the bracket after it come out as question marks, so the id
    // cannot act as a terminal control sequence in the log.
    EXPECT_NE(log.find("[judge] monitor=mon-1 ignored 1 verdict(s) for posts not asked about: "
                       "7??2J\n"),
              std::string::npos)
        << log;
}

TEST(RelevanceJudge, WithoutAClientOrPostsNoRequestIsMade) {
    RelevanceJudge unconfigured(std::nullopt, "inst_unconfigured");
    // The empty batch is settled before the absence of a client matters. Its health stays unset,
    // unlike the zero counts validatedLean() gives for no posts.
    EXPECT_EQ(unconfigured.judge(batch({})),
              (RelevanceJudgeResult{true, {}, std::nullopt, std::nullopt, std::nullopt}));
    auto refused = unconfigured.judge(batch({"1"}));
    EXPECT_EQ(refused, (RelevanceJudgeResult{false,
                                             {},
                                             std::nullopt,
                                             ErrorEnvelope{"JUDGE_NOT_CONFIGURED",
                                                           "Judge worker is not configured.",
                                                           std::nullopt, std::nullopt, false, false,
                                                           std::nullopt, std::nullopt},
                                             std::nullopt}));
    // Here a client does exist, so the empty request list shows that it is the lack of posts that
    // stops the call.
    FakeJudgeService fake;
    RelevanceJudge judge(JudgeWorkerService::make(fake.baseURL(), "", "m", 5, 0.05), "inst_none");
    EXPECT_TRUE(judge.judge(batch({})).success);
    EXPECT_TRUE(fake.requests().empty());
}

TEST(RelevanceJudge, SubmitsEachBatchWithItsPriorityAndTheInstallation) {
    FakeJudgeService fake;
    fake.useModel("hiring");
    RelevanceJudge judge(
        JudgeWorkerService::make(fake.baseURL(), "", "zai-org/GLM-5.2", 5, 0.05, [](auto, auto) {}),
        "inst_0123456789abcdef");
    struct Case {
        std::int64_t index;
        bool fresh;
        const char* priority;
    };
    // A batch is "fast" only when it is both fresh and the first, index 0. Fresh at index 1 is
    // already "slow".
    const Case cases[] = {
        {0, true, "fast"}, {0, false, "slow"}, {1, true, "slow"}, {3, false, "slow"}};
    int n = 0;
    for (const auto& c : cases) {
        // Each round uses new ids, 10 and 11, then 20 and 21, so the service's cache cannot answer
        // for an earlier round. A braced list is evaluated left to right, so the second id sees n
        // already increased.
        auto request =
            batch({std::to_string(++n * 10), std::to_string(n * 10 + 1)}, c.index, c.fresh);
        request.posts[0].text = "we are hiring a designer";
        auto result = judge.judge(request);
        ASSERT_TRUE(result.success) << (result.error ? result.error->message : "");
        EXPECT_EQ(judged(result), (std::vector<std::pair<std::string, RelevanceJudgment>>{
                                      {request.posts[0].postId, S}, {request.posts[1].postId, N}}));
        EXPECT_EQ(result.health, (RelevanceJudgeHealth{2, 0, 0}));
        auto body = boost::json::parse(fake.requests("/submit").back().body).as_object();
        EXPECT_EQ(body.at("priority"), c.priority) << c.index << c.fresh;
        EXPECT_EQ(body.at("installId").as_string(), "inst_0123456789abcdef");
        EXPECT_EQ(body.at("model"), "zai-org/GLM-5.2");
        EXPECT_EQ(body.at("monitorId"), "mon-1");
        EXPECT_EQ(body.at("findFingerprint").as_string(),
                  JudgePrompt::findFingerprint("founders hiring designers"));
        // The prompt is rebuilt from the edited posts and the same index, so a change to either
        // that failed to reach the service would show up here.
        EXPECT_EQ(body.at("prompt").as_string(),
                  JudgePrompt::build(request.monitor, request.posts, c.index));
        EXPECT_EQ(body.at("postIds"),
                  (boost::json::array{request.posts[0].postId, request.posts[1].postId}));
        // The seven fields checked above are the whole body; adding one to the request means
        // changing this count.
        EXPECT_EQ(body.size(), 7u);
    }
    for (const auto& r : fake.requests()) EXPECT_FALSE(r.header("authorization"));

    // The same posts again come back from the service's cache only; its verdicts count twice.
    auto again = judge.judge(batch({"10", "11"}));
    ASSERT_TRUE(again.success);
    EXPECT_EQ(again.health, (RelevanceJudgeHealth{4, 0, 0}));
}

TEST(RelevanceJudge, ServiceFailuresComeBackInTheResult) {
    FakeJudgeService fake;
    // The two scripted replies are used in order: the first judge() call is accepted and goes on
    // to fetch its result, the second is turned away with 503.
    fake.scriptSubmit({{200, FakeJudgeService::submitted("j", {}, 1)}, {503, ""}});
    fake.scriptResult(
        {{200, FakeJudgeService::result("degraded", FakeJudgeService::Verdicts{{"1", "yes"}},
                                        std::nullopt, "partial")}});
    RelevanceJudge judge(
        JudgeWorkerService::make(fake.baseURL(), "", "m", 5, 0.05, [](auto, auto) {}), "inst_x");
    // The service did return a verdict for post 1, but a degraded job yields no decisions. That
    // verdict survives only in the raw answer, and the service's own message becomes the error
    // message.
    auto degraded = judge.judge(batch({"1", "2"}));
    EXPECT_FALSE(degraded.success);
    EXPECT_TRUE(degraded.decisions.empty());
    EXPECT_EQ(degraded.rawAnswer, JudgeWorkerService::verdictsJSON({{"1", "yes"}}));
    ASSERT_TRUE(degraded.error);
    EXPECT_EQ(degraded.error->code, "JUDGE_DEGRADED");
    EXPECT_EQ(degraded.error->message, "partial");
    EXPECT_FALSE(degraded.health);
    // The error code is made from the HTTP status, and with no verdicts received there is no raw
    // answer to keep.
    auto http = judge.judge(batch({"1"}));
    ASSERT_TRUE(http.error);
    EXPECT_EQ(http.error->code, "JUDGE_HTTP_503");
    EXPECT_FALSE(http.rawAnswer);
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry
