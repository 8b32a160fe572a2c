#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

#include <boost/json.hpp>

#include "QuarryEngine/Platform/Files.h"
#include "QuarryEngine/Webhook/LeadWebhook.h"
#include "tests/support/RecordingHttpService.h"
#include "tests/support/TemporaryHome.h"

namespace quarry::testing {
namespace {
namespace QUARRY_UNIT {

// A pass's result: one run `runId` of monitor m1 that caught the strong post `postId`.
MonitorScheduleResult oneRun(const std::string& runId, const std::string& postId) {
    ScheduledMonitorRun run{};
    run.monitorId = "m1";
    run.result.run.id = runId;
    CaughtPost caught{};
    caught.id = postId;
    caught.post.postId = postId;
    caught.post.handle = "alice";
    caught.post.text = "looking for a designer";
    caught.post.url = "https://x.com/alice/status/" + postId;
    caught.relevance = MatchStrength::strong;
    run.result.newPosts.push_back(caught);
    MonitorScheduleResult result{};
    result.runs.push_back(run);
    return result;
}

std::string header(const RecordedRequest& request, const std::string& name) {
    const auto found = request.headers.find(name);
    return found == request.headers.end() ? "" : found->second;
}

class LeadWebhookPasses : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_FALSE(webhook().save(receiver.url("/hook"))); }

    LeadWebhook webhook(std::chrono::milliseconds budget = LeadWebhook::defaultPassBudget) const {
        return LeadWebhook(home.root(), {}, budget);
    }

    TemporaryHome home;
    RecordingHttpService receiver;
    const std::map<std::string, std::string> names{{"m1", "Designers"}};
    const Timestamp start = Timestamp::fromSeconds(1'800'000'000);
};

TEST_F(LeadWebhookPasses, TwoPassesAtOnceKeepBothPostsAndALaterPassDeliversEachOnce) {
    // Slow failures, so that the two passes are posting at the same time.
    receiver.setDefault("/hook",
                        ScriptedReply{500, "", "text/plain", std::chrono::milliseconds(300)});
    {
        std::jthread first([&] { webhook().deliver(oneRun("r1", "101"), names, start); });
        std::jthread second([&] { webhook().deliver(oneRun("r2", "202"), names, start); });
    }
    const auto kept = webhook().pending();
    ASSERT_EQ(kept.size(), 2u);
    for (const auto& post : kept) {
        EXPECT_GE(post.attempts, 1);
        EXPECT_FALSE(post.tryingUntil);
    }
    const auto failed = receiver.requestCount();

    receiver.setDefault("/hook", ScriptedReply{204, "", "text/plain"});
    EXPECT_EQ(webhook().deliver({}, names, start.addingSeconds(3600)).accepted, 2u);
    EXPECT_TRUE(webhook().pending().empty());
    // Nothing left: a further pass posts nothing.
    webhook().deliver({}, names, start.addingSeconds(7200));

    const auto requests = receiver.requests();
    ASSERT_EQ(requests.size(), failed + 2);
    std::map<std::string, std::set<std::string>> bodiesById;
    std::set<std::string> delivered;
    for (std::size_t i = 0; i < requests.size(); ++i) {
        const auto body = boost::json::parse(requests[i].body).as_object();
        const std::string id(body.at("deliveryId").as_string());
        EXPECT_EQ(header(requests[i], "Idempotency-Key"), id);
        bodiesById[id].insert(requests[i].body);
        if (i >= failed) EXPECT_TRUE(delivered.insert(id).second) << id;
    }
    // Two posts, each delivered once, every try of one with the same id and the same bytes.
    EXPECT_EQ(delivered.size(), 2u);
    ASSERT_EQ(bodiesById.size(), 2u);
    for (const auto& [id, bodies] : bodiesById) EXPECT_EQ(bodies.size(), 1u) << id;
}

TEST_F(LeadWebhookPasses, AFailingPostWaitsLongerBetweenTriesAndIsGivenUpAfterDays) {
    receiver.setDefault("/hook", ScriptedReply{503, "", "text/plain"});
    struct Step {
        double at;
        std::size_t requestsAfter;
        std::size_t keptAfter;
    };
    // The first retry comes with the next pass; then 5 minutes, then 10; after 3 days, none.
    const std::vector<Step> steps{{0, 1, 1},          {10, 2, 1},  {20, 2, 1},
                                  {10 + 301, 3, 1},   {400, 3, 1}, {311 + 601, 4, 1},
                                  {4 * 86400.0, 4, 0}};
    for (const auto& step : steps) {
        webhook().deliver(step.at == 0 ? oneRun("r1", "101") : MonitorScheduleResult{}, names,
                          start.addingSeconds(step.at));
        EXPECT_EQ(receiver.requestCount(), step.requestsAfter) << step.at;
        EXPECT_EQ(webhook().pending().size(), step.keptAfter) << step.at;
    }
    for (const auto& [attempts, wait] : std::vector<std::pair<std::int64_t, double>>{
             {1, 0}, {2, 300}, {3, 600}, {4, 1200}, {12, 6 * 3600.0}, {40, 6 * 3600.0}})
        EXPECT_EQ(LeadWebhook::backOffSeconds(attempts), wait) << attempts;
}

TEST_F(LeadWebhookPasses, APassSpendsItsBudgetOnAllPostsTogetherAndLeavesTheRestForTheNext) {
    receiver.setDefault("/hook", ScriptedReply{500, "", "text/plain"});
    MonitorScheduleResult three{};
    for (const auto* run : {"r1", "r2", "r3"})
        three.runs.push_back(oneRun(run, std::string("1") + run).runs[0]);
    webhook().deliver(three, names, start);
    ASSERT_EQ(webhook().pending().size(), 3u);
    const auto before = receiver.requestCount();

    // A receiver that never answers in time: one post uses the whole budget.
    receiver.setDefault("/hook", ScriptedReply{204, "", "text/plain", std::chrono::seconds(3)});
    const auto result =
        webhook(std::chrono::milliseconds(400)).deliver({}, names, start.addingSeconds(3600));
    EXPECT_EQ(receiver.requestCount(), before + 1);
    EXPECT_EQ(result.accepted, 0u);
    EXPECT_EQ(result.kept, 3u);
    const auto kept = webhook().pending();
    ASSERT_EQ(kept.size(), 3u);
    std::multiset<std::int64_t> attempts;
    for (const auto& post : kept) {
        attempts.insert(post.attempts);
        EXPECT_FALSE(post.tryingUntil);
    }
    EXPECT_EQ(attempts, (std::multiset<std::int64_t>{1, 1, 2}));
}

TEST_F(LeadWebhookPasses, APostKeptByAnOlderBuildIsDeliveredWithAnId) {
    const auto old = R"([{"runId": "r9", "attempts": 3, "payload": {"text": "t", "content": "t",
        "monitor": {"id": "m1", "name": "Designers"},
        "leads": [{"handle": "bob", "text": "x", "url": "https://x.com/bob/status/9",
                   "monitorName": "Designers"}]}}])";
    ASSERT_TRUE(Files::writeAtomically(webhook().pendingFile(), old, Files::secretMode));
    receiver.setDefault("/hook", ScriptedReply{200, "{}", "application/json"});
    EXPECT_EQ(webhook().deliver({}, names, start).accepted, 1u);
    ASSERT_EQ(receiver.requestCount(), 1u);
    const auto request = receiver.requests()[0];
    EXPECT_EQ(header(request, "Idempotency-Key"),
              boost::json::parse(request.body).at("deliveryId").as_string());
    EXPECT_FALSE(header(request, "Idempotency-Key").empty());
    EXPECT_TRUE(webhook().pending().empty());
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry::testing
