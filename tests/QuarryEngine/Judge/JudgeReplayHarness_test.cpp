/*
 * Replays the labelled posts of a stored audit through a judge and checks the report that compares
 * the new verdicts with the old labels. The harness reads the audit, leaves out rows without a
 * usable label, judges the rest in batches and counts agreement, errors and latency. One test goes
 * through a fake judge service and looks at the submitted requests; others pass a function in
 * place of Grok and script its answers. Batches run in order, and the scripted answers depend on
 * that. The last tests cover reports that end early and the placeholder monitor from which the
 * prompts are built.
 */
#include <gtest/gtest.h>

#include <fstream>

#include <boost/json.hpp>

#include "QuarryEngine/Judge/JudgePrompt.h"
#include "QuarryEngine/Judge/JudgeReplayHarness.h"
#include "tests/support/FakeJudgeService.h"
#include "tests/support/TemporaryHome.h"

namespace quarry {
namespace {
namespace QUARRY_UNIT {

namespace fs = std::filesystem;
using testing::FakeJudgeService;

// An audit as a monitor run writes it: five labelled rows, one without a decision and one the
// assembly gate refused.
const char* auditText = R"audit({
  "decisions" : [
    {"handle":"ana","judgment":"strong","likes":3,"postId":"p1","postedAt":"","reason":"asks for a designer","sourceQuote":"","text":"looking for a designer","views":40},
    {"handle":"bob","judgment":"noise","likes":0,"postId":"p2","postedAt":"","reason":"","sourceQuote":"","text":"designer jeans on sale","views":0},
    {"handle":"cid","judgment":"strong","likes":0,"postId":"p3","postedAt":"","reason":"needs help","sourceQuote":"","text":"we need help, anyone?","views":0},
    {"handle":"dan","judgment":"unknown","likes":0,"postId":"p4","postedAt":"","reason":"","sourceQuote":"","text":"no decision","views":0},
    {"handle":"eve","judgment":"weak","postId":"p5","text":"looking for a cofounder"},
    {"handle":"fay","judgment":"noise","postId":"p6","text":"looking for work, hire me"},
    {"handle":"gus","judgment":"unverifiable","likes":0,"postId":"p7","postedAt":"","reason":"failed assembly gate (source-fidelity or out-of-window)","sourceQuote":"","text":"refused","views":0}
  ],
  "harvest" : {"clusterId":"solo","future":true},
  "judgedAt" : "2025-03-01T14:05:09Z",
  "mode" : "window",
  "monitorId" : "monitor-quarry-saas-founders",
  "quarantined" : 1,
  "query" : "(designer OR cofounder) -is:retweet",
  "runId" : "run-1",
  "sampled" : 6
})audit";

// The path is the same each time, so a later call in one test replaces the earlier audit.
fs::path writeAudit(const testing::TemporaryHome& home, const std::string& text) {
    fs::create_directories(home.base() / "audits");
    fs::path path = home.base() / "audits" / "run-1.json";
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // harness opens the file.
    std::ofstream(path) << text;
    return path;
}

JudgeWorkerService judgeClient(const FakeJudgeService& fake) {
    return *JudgeWorkerService::make(fake.baseURL(), "", "zai-org/GLM-5.2", 5, 0.05,
                                     [](auto, auto) {});
}

TEST(JudgeReplayHarness, ReportThroughTheJudgeService) {
    testing::TemporaryHome home;
    FakeJudgeService fake;
    // The fake says yes to texts that contain these words: p1, p5 and p6. p2 and p3 get a no,
    // which puts at least one post in each cell of the confusion table.
    fake.useModel("looking for");
    JudgeReplayHarness harness(judgeClient(fake), nullptr);
    auto path = writeAudit(home, auditText);
    // Five posts in batches of 2 give three batches: p1 and p2, p3 and p5, then p6 alone.
    JudgeReplayOptions options(path, JudgeReplayBackend::judgeWorker, std::nullopt, 2);
    options.installId = "inst_replaying";
    auto report = harness.replay(options);

    EXPECT_EQ(report.auditPath, path.string());
    EXPECT_EQ(report.runId, "run-1");
    EXPECT_EQ(report.monitorId, "monitor-quarry-saas-founders");
    EXPECT_EQ(report.model, "zai-org/GLM-5.2");
    EXPECT_EQ(report.batchSize, 2);
    // Seven rows less p4 (unknown) and p7 (unverifiable).
    EXPECT_EQ(report.inputPosts, 5);
    // Strong are p1 and p3. Weak and noise fall together as not strong: p2, p5 and p6.
    EXPECT_EQ(report.grokStrong, 2);
    EXPECT_EQ(report.grokNotStrong, 3);
    EXPECT_EQ(report.candidateYes, 3);
    EXPECT_EQ(report.candidateNo, 2);
    // The cells add up to the five posts: p1, then p3, then p5 with p6, then p2.
    EXPECT_EQ(report.confusion,
              (std::map<std::string, std::int64_t>{{"grok:strong\u00D7candidate:yes", 1},
                                                   {"grok:strong\u00D7candidate:no", 1},
                                                   {"grok:not\u00D7candidate:yes", 2},
                                                   {"grok:not\u00D7candidate:no", 1}}));
    // Of the three posts with a yes, p1 alone was labelled strong.
    EXPECT_DOUBLE_EQ(report.strongPrecision, 1.0 / 3);
    // Of the two posts labelled strong, p1 got a yes and p3 did not.
    EXPECT_DOUBLE_EQ(report.strongRecall, 0.5);
    // Label and verdict agree on p1 and p2, two posts of five.
    EXPECT_DOUBLE_EQ(report.exactAgreement, 0.4);
    EXPECT_EQ(report.health, (JudgeReplayHealth{5, 0, 0, 0}));
    // One sample for each batch, not for each post.
    EXPECT_EQ(report.latency.samples, 3);
    EXPECT_TRUE(report.errors.empty());
    EXPECT_EQ(report.referenceNote,
              "Audit labels are frozen historical Grok judgments from the RunAudit JSON \u2014 not "
              "a live Grok call. GLM is the only live judge.");
    // p5 and p6 have no reason key in the audit, so their reason stays unset and does not become
    // empty text.
    EXPECT_EQ(report.disagreements,
              (std::vector<JudgeReplayDisagreement>{
                  {"p3", "cid", "we need help, anyone?", "strong", "needs help", "no"},
                  {"p5", "eve", "looking for a cofounder", "weak", std::nullopt, "yes"},
                  {"p6", "fay", "looking for work, hire me", "noise", std::nullopt, "yes"}}));
    ASSERT_EQ(report.comparisons.size(), 5u);
    EXPECT_EQ(report.comparisons[0],
              (JudgeReplayComparison{"p1", "ana", "looking for a designer", "strong",
                                     "asks for a designer", "yes", true}));
    // p2 does have a reason and it is empty, which has to stay distinct from an absent one.
    EXPECT_EQ(report.comparisons[1].auditReason, "");

    // Three batches, in order: only the first is fast and carries the examples.
    auto submits = fake.requests("/submit");
    ASSERT_EQ(submits.size(), 3u);
    // Built with the same monitor id and query as the audit, so the prompt rebuilt from it below
    // can be compared with the one that was sent.
    auto stub = JudgeReplayHarness::stubMonitor("monitor-quarry-saas-founders",
                                                "(designer OR cofounder) -is:retweet", "UTC");
    // Sets just the id, handle and text, which are the fields of a post that appear in the prompt.
    std::vector<TweetData> first(2);
    first[0].postId = "p1", first[0].handle = "ana", first[0].text = "looking for a designer";
    first[1].postId = "p2", first[1].handle = "bob", first[1].text = "designer jeans on sale";
    std::vector<std::string> priorities, postIds;
    for (const auto& s : submits) {
        auto body = boost::json::parse(s.body).as_object();
        priorities.emplace_back(body.at("priority").as_string());
        // Ids are gathered across all submits into one list, which shows that the order of the
        // audit survives the batching and that p4 and p7 were not sent.
        for (const auto& id : body.at("postIds").as_array()) postIds.emplace_back(id.as_string());
        EXPECT_EQ(body.at("model").as_string(), "zai-org/GLM-5.2");
        EXPECT_EQ(body.at("installId").as_string(), "inst_replaying");
        EXPECT_EQ(body.at("findFingerprint").as_string(),
                  JudgePrompt::findFingerprint(
                      "Replay harness monitor for monitor-quarry-saas-founders"));
    }
    EXPECT_EQ(priorities, (std::vector<std::string>{"fast", "slow", "slow"}));
    EXPECT_EQ(postIds, (std::vector<std::string>{"p1", "p2", "p3", "p5", "p6"}));
    // The examples come from the audit itself: p1 serves as the good fit with its reason, p2 as
    // the bad fit with its empty one. Both are also among the posts to be judged.
    EXPECT_EQ(boost::json::parse(submits[0].body).at("prompt").as_string(),
              JudgePrompt::build(
                  stub, first, 0,
                  JudgePrompt::Example{"looking for a designer", "asks for a designer", true},
                  JudgePrompt::Example{"designer jeans on sale", "", false}));

    // The report's JSON form reads back unchanged.
    EXPECT_EQ(CoreJSON::decode<JudgeReplayReport>(CoreJSON::encode(report)), report);
}

TEST(JudgeReplayHarness, ReportThroughGrokWithFailedAndPartialBatches) {
    testing::TemporaryHome home;
    std::vector<GrokAskRequest> asked;
    // Takes the place of Grok. It records each request and picks its answer by how many have come
    // in, so it relies on batches being asked one after the other.
    auto grok = [&](const GrokAskRequest& request) {
        asked.push_back(request);
        GrokAskResult result;
        result.contextId = request.contextId;
        result.model = request.model;
        // The request has already been recorded, so a size of 2 means the second batch, p3 and p5.
        if (asked.size() == 2) {
            result.error = ErrorEnvelope{"GROK_QUOTA_EXCEEDED", "Grok quota", std::nullopt,
                                         std::nullopt,          true,         false,
                                         std::nullopt,          std::nullopt};
            return result;
        }
        result.success = true;
        // The first answer has words before the JSON, which the parser must skip. The third judges
        // "zz", an id that was not asked about, and leaves out p6.
        result.answer =
            asked.size() == 1
                ? R"(Here: {"verdicts":[{"id":"p1","fit":"yes"},{"id":"p2","fit":"no"}]})"
                : R"({"verdicts":[{"id":"zz","fit":"yes"}]})";
        return result;
    };
    JudgeReplayHarness harness(std::nullopt, grok);
    auto report = harness.replay(
        JudgeReplayOptions(writeAudit(home, auditText), JudgeReplayBackend::grok, std::nullopt, 2));

    EXPECT_EQ(report.model, "grok-build");
    // p1 is the one yes. The four noes are p2, which was judged, and p3, p5 and p6, which have no
    // verdict and count as a no.
    EXPECT_EQ(report.candidateYes, 1);
    EXPECT_EQ(report.candidateNo, 4);
    // A combination that does not occur is absent from the map: there is no entry with the value 0
    // for not strong and yes.
    EXPECT_EQ(report.confusion,
              (std::map<std::string, std::int64_t>{{"grok:strong\u00D7candidate:yes", 1},
                                                   {"grok:strong\u00D7candidate:no", 1},
                                                   {"grok:not\u00D7candidate:no", 3}}));
    EXPECT_DOUBLE_EQ(report.strongPrecision, 1.0);
    EXPECT_DOUBLE_EQ(report.strongRecall, 0.5);
    // p1, p2, p5 and p6 agree, four of five. Two of these agree only because a missing verdict
    // counts as not strong.
    EXPECT_DOUBLE_EQ(report.exactAgreement, 0.8);
    // Two posts have a verdict, p1 and p2. The ones stand for single mishaps in the later batches:
    // a failed call, an id nobody asked about and a post left out.
    EXPECT_EQ(report.health, (JudgeReplayHealth{2, 1, 1, 1}));
    // The failed second batch adds no latency sample.
    EXPECT_EQ(report.latency.samples, 2);
    EXPECT_EQ(report.errors, (std::vector<std::string>{"batch 2: Grok quota"}));
    // The verdict is unset here, not "no", so a reader can tell that p3 was not judged. p5 and p6
    // lack a verdict as well but agree with their labels, so they are not listed.
    EXPECT_EQ(report.disagreements,
              (std::vector<JudgeReplayDisagreement>{
                  {"p3", "cid", "we need help, anyone?", "strong", "needs help", std::nullopt}}));

    ASSERT_EQ(asked.size(), 3u);
    for (std::size_t i = 0; i < asked.size(); ++i) {
        EXPECT_EQ(asked[i].contextId, "monitor-relevance:monitor-quarry-saas-founders");
        EXPECT_EQ(asked[i].model, "grok-build");
        // The first batch opens a new conversation and the later ones go on in the same context,
        // whose id is equal for all three.
        EXPECT_EQ(asked[i].fresh, i == 0);
        EXPECT_TRUE(asked[i].preferWarm);
        EXPECT_TRUE(asked[i].allowColdFallback);
        EXPECT_FALSE(asked[i].enableWebSearch);
        EXPECT_FALSE(asked[i].context || asked[i].workingDir || asked[i].toolRestriction ||
                     asked[i].maxTurns);
        EXPECT_EQ(asked[i].callKind, GrokCallKind::judge);
        // The examples go with the first batch, the same one that starts the fresh conversation.
        EXPECT_EQ(asked[i].prompt.find("Here is a GOOD fit") != std::string::npos, i == 0);
    }
}

TEST(JudgeReplayHarness, EarlyReportsAndUnconfiguredJudge) {
    testing::TemporaryHome home;
    // With neither a service nor a Grok function, the first reports below have to be finished
    // before a judge is called.
    JudgeReplayHarness harness(std::nullopt, nullptr);

    // A file that cannot be read gives a report with an error, not an exception, and the batch
    // size of 0 is raised to 1.
    auto missing = harness.replay(
        JudgeReplayOptions(home.base() / "none.json", JudgeReplayBackend::grok, std::nullopt, 0));
    EXPECT_EQ(missing.runId, "");
    EXPECT_EQ(missing.batchSize, 1);
    EXPECT_EQ(missing.model, "zai-org/GLM-5.2");
    ASSERT_EQ(missing.errors.size(), 1u);
    EXPECT_TRUE(missing.errors[0].starts_with("failed to load audit: ")) << missing.errors[0];
    EXPECT_EQ(missing.latency, (JudgeLatencyStats{0, 0, 0, 0, 0, 0}));
    // The judge service's model as the caller's environment names it.
    JudgeReplayOptions named(home.base() / "none.json", JudgeReplayBackend::grok, std::nullopt, 0);
    named.serviceModel = "glm-from-the-environment";
    EXPECT_EQ(harness.replay(named).model, "glm-from-the-environment");

    // This text is valid JSON but lacks the rest of an audit, and it is reported in the same way
    // as a file that is not there.
    auto broken = harness.replay(JudgeReplayOptions(writeAudit(home, R"({"runId":"r"})"),
                                                    JudgeReplayBackend::grok, std::nullopt, 3));
    ASSERT_EQ(broken.errors.size(), 1u);
    EXPECT_TRUE(broken.errors[0].starts_with("failed to load audit: ")) << broken.errors[0];

    // The audit loads, so its run and monitor ids reach the report even though the one row has no
    // usable label. The negative batch size must do no harm here either.
    auto unlabelled = harness.replay(JudgeReplayOptions(
        writeAudit(home, R"({"runId":"r9","monitorId":"m9","query":"","decisions":[
            {"postId":"1","handle":"a","text":"t","judgment":"unknown"}]})"),
        JudgeReplayBackend::grok, std::nullopt, -5));
    EXPECT_EQ(unlabelled.runId, "r9");
    EXPECT_EQ(unlabelled.monitorId, "m9");
    EXPECT_EQ(unlabelled.model, "zai-org/GLM-5.2") << "no posts: the judge model, even for Grok";
    EXPECT_EQ(unlabelled.errors,
              (std::vector<std::string>{"audit has no strong/weak/noise labels"}));
    EXPECT_EQ(unlabelled.inputPosts, 0);

    // A missing judge is found batch by batch: five posts by 2 give three batches, so the same
    // error is listed three times and the replay still runs to its end.
    auto unconfigured = harness.replay(JudgeReplayOptions(
        writeAudit(home, auditText), JudgeReplayBackend::judgeWorker, "glm-x", 2));
    EXPECT_EQ(unconfigured.model, "glm-x");
    EXPECT_EQ(unconfigured.errors, std::vector<std::string>(3, "judge worker not configured"));
    EXPECT_EQ(unconfigured.health.parseFailedBatches, 3);
    EXPECT_EQ(unconfigured.candidateYes, 0);
    // Nothing got a yes, so precision would be 0 divided by 0; the report gives 0 for it.
    EXPECT_DOUBLE_EQ(unconfigured.strongPrecision, 0);
    // With no verdicts each post counts as a no, which agrees with the labels of p2, p5 and p6:
    // three of five.
    EXPECT_DOUBLE_EQ(unconfigured.exactAgreement, 0.6);
    ASSERT_EQ(unconfigured.disagreements.size(), 2u);
    for (const auto& d : unconfigured.disagreements) {
        EXPECT_EQ(d.grokJudgment, "strong");
        // The verdict has to be unset, because p1 and p3 were not judged at all.
        EXPECT_FALSE(d.candidateFit);
    }
}

TEST(JudgeReplayHarness, PlaceholderMonitorAndPreviews) {
    auto stub = JudgeReplayHarness::stubMonitor("monitor-quarry-saas-founders", "", "Asia/Tokyo");
    // The name is the monitor id without its "monitor-quarry-" start and with a blank for the dash
    // that is left.
    EXPECT_EQ(stub.name, "saas founders");
    EXPECT_EQ(stub.find, "Replay harness monitor for monitor-quarry-saas-founders");
    // An empty query becomes no operators at all, so a prompt built from this monitor has no line
    // of query context.
    EXPECT_FALSE(stub.operators);
    EXPECT_EQ(stub.schedule.kind, MonitorScheduleKind::manual);
    EXPECT_EQ(stub.schedule.timezoneIdentifier, "Asia/Tokyo");
    EXPECT_EQ(stub.schedule.adaptive, true);
    EXPECT_EQ(stub.filters.language, "en");
    EXPECT_EQ(stub.revision, 1);
    EXPECT_EQ(JudgeReplayHarness::stubMonitor("m", "q", "UTC").operators, "q");

    testing::TemporaryHome home;
    // Longer than the 120 characters that a preview keeps, so the cut becomes visible.
    std::string longText(300, 'x');
    auto grok = [](const GrokAskRequest&) {
        GrokAskResult r;
        r.success = true;
        // A no for a post labelled strong makes a disagreement, and the preview checked below is
        // part of that entry.
        r.answer = R"({"verdicts":[{"id":"1","fit":"no"}]})";
        return r;
    };
    auto report = JudgeReplayHarness(std::nullopt, grok)
                      .replay(JudgeReplayOptions(
                          writeAudit(home, R"({"runId":"r","monitorId":"m","query":"q",
                          "decisions":[{"postId":"1","handle":"a","text":")" +
                                               longText + R"(","judgment":"strong"}]})"),
                          JudgeReplayBackend::grok, "grok-4", 32));
    // The model named in the options replaces the "grok-build" that the earlier Grok replay
    // reported without one.
    EXPECT_EQ(report.model, "grok-4");
    ASSERT_EQ(report.disagreements.size(), 1u);
    EXPECT_EQ(report.disagreements[0].textPreview, std::string(120, 'x'));
    // The comparison keeps all 300 characters; shortening applies to the list of disagreements.
    EXPECT_EQ(report.comparisons[0].text, longText);
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry
