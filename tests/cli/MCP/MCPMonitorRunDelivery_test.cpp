// An agent's monitor_run delivers the run's strong new leads as a scheduled pass does: one post
// to the user's webhook, received over loopback HTTP, and none for the same posts found again.

#include <gtest/gtest.h>

#include <boost/json.hpp>

#include "QuarryEngine/Backend/MonitorService.h"
#include "QuarryEngine/Webhook/LeadWebhook.h"
#include "tests/cli/MCP/MCPServerFixture.h"
#include "tests/support/FreshPosts.h"
#include "tests/support/RecordingHttpService.h"

namespace quarry::testing {
namespace {
namespace QUARRY_UNIT {

TEST(MCPMonitorRunDelivery, AnAgentsRunPostsItsNewLeadsToTheWebhookOnce) {
    MCPServerFixture f;
    // Both runs get this same id from the search, so the second run meets a post the first has
    // already stored.
    const std::string fit = freshPostId(600);
    f.configuration.monitorSearch = [fit](const XSearchRequest& r) {
        XPost post{};
        post.handle = "alice";
        post.text = "founders hiring designers this week";
        post.url = "https://x.com/alice/status/" + fit;
        XSearchResult found{};
        found.success = true;
        found.query = r.query;
        found.model = "grok-build";
        found.posts = {post};
        return found;
    };
    f.configuration.operatorCompose = [](const MonitorOperatorSuggestRequest&) {
        return MonitorOperatorSuggestResult{};
    };
    // Each post handed over is judged strong, which makes the found post a lead worth delivering.
    f.configuration.relevanceJudge = [](const RelevanceJudgeRequest& r) {
        RelevanceJudgeResult out{};
        out.success = true;
        for (const auto& p : r.posts)
            out.decisions.push_back({p.postId, RelevanceJudgment::strong, "fits", "hiring"});
        return out;
    };
    RecordingHttpService receiver;
    receiver.setDefault("/hook", ScriptedReply{200, "ok", "text/plain"});
    // save() returns something that tests false on success. The webhook must be saved before the
    // first run, or that run has nowhere to post.
    ASSERT_FALSE(LeadWebhook(f.home.root()).save(receiver.url("/hook")));
    auto b = f.backend();
    const std::string id =
        b.monitors().monitorCreate(createRequest("Alpha"), sinceEpoch(1000)).monitor.id;

    auto first = f.call("monitor_run", {{"monitorId", id}});
    EXPECT_EQ(envelopeData<MonitorRunResult>(first).run.newPosts, 1);
    // The requests are read as soon as the call returns, with no wait, so this relies on delivery
    // being finished before monitor_run answers.
    const auto posts = receiver.requests();
    ASSERT_EQ(posts.size(), 1u);
    const auto body = boost::json::parse(posts[0].body);
    EXPECT_EQ(body.at("monitor").at("name"), "Alpha");
    // The leads are searched as JSON text, so the check does not depend on which member carries
    // the post id.
    EXPECT_NE(boost::json::serialize(body.at("leads")).find(fit), std::string::npos) << body;

    // The same search result now counts as zero new posts. The receiver still holds one request,
    // and nothing is left pending for a later pass.
    auto again = f.call("monitor_run", {{"monitorId", id}});
    EXPECT_EQ(envelopeData<MonitorRunResult>(again).run.newPosts, 0);
    EXPECT_EQ(receiver.requestCount(), 1u);
    EXPECT_TRUE(LeadWebhook(f.home.root()).pending().empty());
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry::testing
