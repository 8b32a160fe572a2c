// A monitor run asked for now delivers its new strong leads on the road a scheduled pass's runs
// take: the instant e-mail over a real SMTP conversation and one webhook post to a loopback
// receiver, each once; what could not go out waits in the outboxes the settings read, and the
// next pass sends it.

#include <gtest/gtest.h>

#include <boost/json.hpp>

#include "QuarryEngine/Mail/LeadMailOutbox.h"
#include "QuarryEngine/Store/LeadStore.h"
#include "QuarryEngine/Webhook/LeadWebhook.h"
#include "tests/cli/CLIProcess.h"
#include "tests/fakes/fake-smtp/FakeSmtpServer.h"
#include "tests/support/FakeGrok.h"
#include "tests/support/FakeJudgeService.h"
#include "tests/support/FreshPosts.h"
#include "tests/support/MimeReader.h"
#include "tests/support/RecordingHttpService.h"
#include "tests/support/TemporaryHome.h"

namespace quarry::testing {
namespace {
namespace QUARRY_UNIT {

using Words = std::vector<std::string>;

// quarryctl() hands this to the program unless a test passes another; the second test starts with
// "wrong", and no mail gets through until the settings are saved again with this one.
constexpr const char* mailPassword = "s3cret-mail-pass";
// The scripted replies, the saved webhook setting and the filter in hookPosts() share this path,
// so a post sent anywhere else is not counted.
constexpr const char* hookPath = "/hooks/run-delivery";

class RunDelivery : public ::testing::Test {
protected:
    // The scripted post's text holds the phrase "looking for". The 200 is the standing reply of
    // the webhook path; a reply a test enqueues is used up first, after which this one answers
    // again.
    RunDelivery() {
        judge.useModel("looking for");
        receiver.setDefault(hookPath, ScriptedReply{200, "ok", "text/plain"});
    }

    // Each call starts a new process with the same one-post answer, so every search finds the same
    // post again. That repetition is what lets the tests tell a new lead from one already
    // delivered.
    CLIRun quarryctl(const Words& words, const std::string& password = mailPassword) const {
        // The literal is cut in two so that the post id can end the URL; the tests then look for
        // that id in the webhook body and in the mail.
        const std::string answer =
            R"({"posts":[{"handle":"@alice","accountId":"111","text":"founders looking for a designer","url":"https://x.com/alice/status/)" +
            fit + R"("}],"sampled":1})";
        return runQuarryctl(
            programEnvironment(
                home, fake,
                {{"ACP_PEER_ANSWERS", boost::json::serialize(boost::json::array{answer.c_str()})},
                 {"ACP_PEER_SCENARIO", "turn"},
                 {"QUARRY_JUDGE_ENDPOINT", judge.baseURL() + "/"},
                 {"QUARRY_SMTP_CA_FILE", smtp.authorityFile().string()},
                 {"QUARRY_SMTP_PASSWORD", password}}),
            words);
    }

    // A failed ASSERT leaves only this function, not the test that called it, so later steps still
    // run and may fail as a consequence. The first failure reported is the one to read.
    void step(const Words& words, const std::string& password = mailPassword) const {
        const auto run = quarryctl(words, password);
        ASSERT_EQ(run.status, 0) << run.err;
    }

    // The mail server, the webhook and an instant monitor; the password the server is told.
    void setUp(const std::string& password) {
        // Each test calls this itself, after installing the fake Grok; it is not GoogleTest's
        // SetUp hook, which is spelled with a capital S. Both delivery roads are configured before
        // the monitor exists, so its first run already has somewhere to send.
        step({"email", "smtp", "set", "--host", "127.0.0.1", "--port", std::to_string(smtp.port()),
              "--username", "mailer", "--from", "quarry@example.com", "--to", "me@example.org"},
             password);
        step({"webhook", "set", receiver.url(hookPath)});
        step({"monitor", "create", "Designers", "designers", "--email-delivery", "instant",
              "--schedule", "every_3_hours"});
    }

    // The result is a copy taken at the moment of the call, so a test must call again after a
    // further run to see new posts.
    std::vector<RecordedRequest> hookPosts() const {
        std::vector<RecordedRequest> posts;
        for (auto& request : receiver.requests())
            if (request.method == "POST" && request.path == hookPath) posts.push_back(request);
        return posts;
    }

    // Sessions that ended without a message, such as one whose login was refused, are left out: an
    // empty result means nothing was mailed, not that nobody connected.
    std::vector<FakeSmtpServer::Session> mailed() const {
        std::vector<FakeSmtpServer::Session> out;
        for (auto& session : smtp.sessions())
            if (session.message) out.push_back(session);
        return out;
    }

    // Members are built in this order, and the fake Grok and the mail server take folders under
    // home, so home must stay first. It is also destroyed last, after the servers using those
    // folders.
    TemporaryHome home;
    FakeGrok fake{home.base() / "fake"};
    FakeJudgeService judge;
    FakeSmtpServer smtp{{}, home.base() / "smtp"};
    RecordingHttpService receiver;
    const std::string fit = freshPostId(600);
};

TEST_F(RunDelivery, ARunNowDeliversItsNewLeadOnceAndNoLaterRunOrPassSendsItAgain) {
    FakeGrok::install(home.home() / ".local" / "bin");
    setUp(mailPassword);

    step({"monitor", "run", "monitor-designers"});
    // The list must hold exactly one post before posts[0] is read, hence ASSERT and not EXPECT.
    const auto posts = hookPosts();
    ASSERT_EQ(posts.size(), 1u);
    const auto body = boost::json::parse(posts[0].body).as_object();
    ASSERT_EQ(body.at("leads").as_array().size(), 1u);
    EXPECT_NE(body.at("leads").at(0).at("url").as_string().find(fit), std::string::npos) << body;
    // The server runs beside the test, so its session record is waited for before mailed() reads
    // the list.
    ASSERT_TRUE(smtp.waitForSessions(1));
    const auto sent = mailed();
    ASSERT_EQ(sent.size(), 1u);
    const auto read = readMime(*sent[0].message, home.base() / "mime");
    // All parts are searched as one serialized text, so the check does not depend on which part of
    // the mail carries the link.
    EXPECT_NE(boost::json::serialize(read.at("parts")).find(fit), std::string::npos) << read;

    // The same post found again is no new lead, by a run asked for now or by a pass that runs
    // the monitor (made due by moving its runs two days back).
    step({"monitor", "run", "monitor-designers"});
    {
        // The inner block closes this store before the next quarryctl process opens the same
        // database.
        LeadStore store(home.root(), LeadStore::PreRewriteHook{}, [] {});
        for (MonitorRun run : store.runs("monitor-designers")) {
            // The shift is 2 * 86400 = 172800 seconds, or 48 hours, well past the three-hour
            // schedule. Start and finish move together, so a run keeps its length and never
            // finishes before it starts.
            run.startedAt = run.startedAt.addingSeconds(-2 * 86400);
            if (run.finishedAt) run.finishedAt = run.finishedAt->addingSeconds(-2 * 86400);
            ASSERT_TRUE(store.saveRun(run).ok());
        }
    }
    step({"monitor", "schedule", "fire-due"});
    {
        LeadStore store(home.root(), LeadStore::PreRewriteHook{}, [] {});
        // Two runs asked for by hand and one by the pass make three. Without this check, a pass
        // that ran nothing would also leave the delivery counts below at one.
        EXPECT_EQ(store.runs("monitor-designers").size(), 3u) << "the pass ran the monitor";
    }
    EXPECT_EQ(hookPosts().size(), 1u);
    EXPECT_EQ(mailed().size(), 1u);
    EXPECT_TRUE(LeadWebhook(home.root()).pending().empty());
    EXPECT_TRUE(LeadMailOutbox(home.root()).state().owed.empty());
}

TEST_F(RunDelivery, ARunNowDeliveryThatFailsWaitsWhereTheSettingsShowItAndThePassSendsIt) {
    FakeGrok::install(home.home() / ".local" / "bin");
    setUp("wrong");
    // Only the first post gets this 500; the retry in the later pass falls back to the standing
    // 200.
    receiver.enqueue(hookPath, ScriptedReply{500, "down", "text/plain"});

    step({"monitor", "run", "monitor-designers"});
    EXPECT_TRUE(mailed().empty());
    // The run itself still exits 0, as step() demands: a failed delivery is kept as owed and does
    // not fail the run.
    const auto owed = LeadMailOutbox(home.root()).state();
    ASSERT_EQ(owed.owed.size(), 1u);
    EXPECT_EQ(owed.owed[0].lead.postId, fit);
    ASSERT_TRUE(owed.lastFailure);
    EXPECT_EQ(hookPosts().size(), 1u);
    // The post reached the receiver but was answered 500, so it counts both as received above and
    // as pending here.
    EXPECT_EQ(LeadWebhook(home.root()).pending().size(), 1u) << "the card counts it as waiting";

    // The server fixed, the next pass sends what the run could not, once.
    step({"email", "smtp", "set", "--host", "127.0.0.1", "--port", std::to_string(smtp.port()),
          "--username", "mailer", "--from", "quarry@example.com", "--to", "me@example.org"});
    step({"monitor", "schedule", "fire-due"});
    const auto sent = mailed();
    ASSERT_EQ(sent.size(), 1u);
    const auto read = readMime(*sent[0].message, home.base() / "mime");
    EXPECT_NE(boost::json::serialize(read.at("parts")).find(fit), std::string::npos) << read;
    const auto posts = hookPosts();
    // The receiver has now seen the refused post and its retry, two in all for one lead.
    ASSERT_EQ(posts.size(), 2u);
    // An unchanged key lets a receiver recognise the second post as a repeat of the first and not
    // as another lead.
    EXPECT_EQ(posts[1].header("Idempotency-Key"), posts[0].header("Idempotency-Key"))
        << "the same post tried again";
    EXPECT_TRUE(LeadWebhook(home.root()).pending().empty());
    EXPECT_TRUE(LeadMailOutbox(home.root()).state().owed.empty());
    EXPECT_FALSE(LeadMailOutbox(home.root()).state().lastFailure);

    // With both outboxes empty, one more pass must leave the totals as they were: one mail and two
    // posts.
    step({"monitor", "schedule", "fire-due"});
    EXPECT_EQ(mailed().size(), 1u);
    EXPECT_EQ(hookPosts().size(), 2u);
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry::testing
