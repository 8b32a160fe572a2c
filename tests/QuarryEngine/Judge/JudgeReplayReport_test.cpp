#include <gtest/gtest.h>

#include <fstream>

#include <boost/json.hpp>

#include "QuarryEngine/Judge/JudgeReplayHarness.h"
#include "tests/support/FakeGrokService.h"
#include "tests/support/FakeJudgeService.h"
#include "tests/support/TemporaryHome.h"

namespace quarry {
namespace {
namespace QUARRY_UNIT {

namespace fs = std::filesystem;
using testing::FakeJudgeService;
using namespace std::chrono_literals;

// Three labelled posts of one run, and one without a decision that is not replayed.
const char* smallAudit = R"audit({
  "runId" : "run-7",
  "monitorId" : "monitor-quarry-design-hires",
  "query" : "designer -is:retweet",
  "decisions" : [
    {"postId":"p1","handle":"ana","text":"looking for a product designer","judgment":"strong","reason":"asks for a designer"},
    {"postId":"p2","handle":"bob","text":"designer jeans, 20% off","judgment":"noise"},
    {"postId":"p0","handle":"zed","text":"no decision","judgment":"unknown"},
    {"postId":"p3","handle":"cid","text":"who knows a good UX freelancer?","judgment":"strong"}
  ]
})audit";

fs::path writeAudit(const fs::path& folder) {
    fs::create_directories(folder);
    fs::path path = folder / "run-7.json";
    std::ofstream(path) << smallAudit;
    return path;
}

const std::string strongYes = "grok:strong\u00D7candidate:yes";
const std::string strongNo = "grok:strong\u00D7candidate:no";
const std::string notYes = "grok:not\u00D7candidate:yes";

// Worked by hand: fits p1 yes, p2 yes, p3 no against labels strong, noise, strong.
// Candidate yes 2 of 3; one true positive (p1); precision 1/2, recall 1/2; only p1 agrees.
void expectHandWorkedReport(const JudgeReplayReport& report) {
    EXPECT_EQ(report.runId, "run-7");
    EXPECT_EQ(report.monitorId, "monitor-quarry-design-hires");
    EXPECT_EQ(report.inputPosts, 3);
    EXPECT_EQ(report.grokStrong, 2);
    EXPECT_EQ(report.grokNotStrong, 1);
    EXPECT_EQ(report.candidateYes, 2);
    EXPECT_EQ(report.candidateNo, 1);
    EXPECT_EQ(report.confusion,
              (std::map<std::string, std::int64_t>{{strongYes, 1}, {strongNo, 1}, {notYes, 1}}));
    EXPECT_DOUBLE_EQ(report.strongPrecision, 0.5);
    EXPECT_DOUBLE_EQ(report.strongRecall, 0.5);
    EXPECT_DOUBLE_EQ(report.exactAgreement, 1.0 / 3);
    EXPECT_EQ(report.disagreements,
              (std::vector<JudgeReplayDisagreement>{
                  {"p2", "bob", "designer jeans, 20% off", "noise", std::nullopt, "yes"},
                  {"p3", "cid", "who knows a good UX freelancer?", "strong", std::nullopt, "no"}}));
    std::vector<std::string> fits;
    for (const auto& c : report.comparisons) fits.push_back(c.postId + "=" + c.glmFit);
    EXPECT_EQ(fits, (std::vector<std::string>{"p1=yes", "p2=yes", "p3=no"}));
}

TEST(JudgeReplayReport, ByHandThroughTheJudgeServiceWithItsLatencies) {
    testing::TemporaryHome home;
    FakeJudgeService fake;
    // One batch a post, each answered from the service's cache after its own delay.
    fake.scriptSubmit({
        {200, FakeJudgeService::submitted("j1", {{"p1", "yes"}}, 0), 0ms},
        {200, FakeJudgeService::submitted("j2", {{"p2", " Strong"}}, 0), 600ms},
        {200, FakeJudgeService::submitted("j3", {{"p3", "no"}}, 0), 300ms},
    });
    JudgeReplayHarness harness(
        JudgeWorkerService::make(fake.baseURL(), "", "zai-org/GLM-5.2", 5, 0.01, [](auto, auto) {}),
        nullptr);
    auto report = harness.replay(JudgeReplayOptions(writeAudit(home.base() / "audits"),
                                                    JudgeReplayBackend::judgeWorker, "glm-x", 1));
    expectHandWorkedReport(report);
    EXPECT_EQ(report.model, "glm-x");
    EXPECT_EQ(report.health, (JudgeReplayHealth{3, 0, 0, 0}));
    EXPECT_TRUE(report.errors.empty());
    EXPECT_TRUE(fake.requests("/result/").empty());

    // Three samples, sorted about [0, 300, 600]: the median is the middle one (index 1), the
    // 95th percentile the last (index round(1.9) = 2), the mean their truncated average.
    const auto& l = report.latency;
    EXPECT_EQ(l.samples, 3);
    EXPECT_LT(l.minMs, 300);
    EXPECT_GE(l.p50Ms, 300);
    EXPECT_LT(l.p50Ms, 600);
    EXPECT_GE(l.maxMs, 600);
    EXPECT_EQ(l.p95Ms, l.maxMs);
    EXPECT_EQ(l.meanMs, (l.minMs + l.p50Ms + l.maxMs) / 3);
}

// Judging through Grok runs on a warm agent started without auto-approval, and every
// permission request it makes is refused: the prompt carries text from X posts.
TEST(JudgeReplayReport, ByHandThroughGrokOnARefusingAgent) {
    testing::FakeGrokService f;
    f.peer("turn");
    // Batch 1 (p1, p2) answers in prose around its verdicts; batch 2 (p3) names a post that is
    // not in it.
    boost::json::array answers{
        R"(Verdicts follow. {"verdicts":[{"id":"p1","fit":"yes"},{"id":"p2","fit":"YES"}]} Done.)",
        R"({"verdicts":[{"id":"p3","fit":"no"},{"id":"p9","fit":"yes"}]})"};
    f.peerSettings.set("ACP_PEER_ANSWERS", boost::json::serialize(answers));

    JudgeReplayHarness harness(std::nullopt, f.service);
    auto report = harness.replay(JudgeReplayOptions(writeAudit(f.temp.base() / "audits"),
                                                    JudgeReplayBackend::grok, std::nullopt, 2));
    EXPECT_TRUE(report.errors.empty()) << report.errors.front();
    expectHandWorkedReport(report);
    EXPECT_EQ(report.model, "grok-build");
    EXPECT_EQ(report.health, (JudgeReplayHealth{3, 0, 1, 0}));
    EXPECT_EQ(report.latency.samples, 2);
    // Two samples: the median rounds half away from zero, to the larger one.
    EXPECT_EQ(report.latency.p50Ms, report.latency.maxMs);
    EXPECT_EQ(report.latency.meanMs, (report.latency.minMs + report.latency.maxMs) / 2);

    // One agent served both batches, started without "--always-approve".
    std::vector<std::vector<std::string>> agents;
    auto entries = f.fake.entries();
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (entries[i].at("mode") == "agent") agents.push_back(f.fake.argv(i));
    ASSERT_EQ(agents.size(), 1u);
    EXPECT_EQ(agents[0], (std::vector<std::string>{"agent", "--model", "grok-build", "stdio"}));

    std::vector<std::string> permissions;
    std::ifstream log(f.peerLog());
    for (std::string line; std::getline(log, line);) {
        auto event = boost::json::parse(line).as_object();
        if (event.at("event") == "permission")
            permissions.emplace_back(event.at("outcome").as_string());
    }
    EXPECT_EQ(permissions, (std::vector<std::string>{"reject-1", "reject-1"}));
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry
