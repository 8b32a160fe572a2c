#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include <boost/json.hpp>

#include "Quarry/Background/LeadEmailDelivery.h"
#include "Quarry/Platform/FileUserDefaults.h"
#include "QuarryCore/Text/Text.h"
#include "QuarryEngine/Backend/QuarryBackend.h"
#include "QuarryEngine/Contact/ContactStore.h"
#include "QuarryEngine/Store/LeadStore.h"
#include "QuarryEngine/Voice/VoiceStore.h"
#include "tests/Quarry/support/AppProcess.h"
#include "tests/Quarry/support/InterruptedRun.h"
#include "tests/support/FakeEmailService.h"
#include "tests/support/FakeGrok.h"
#include "tests/support/FakeJudgeService.h"
#include "tests/support/FreshPosts.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/TemporaryHome.h"

namespace quarry::testing {
namespace {
namespace QUARRY_UNIT {

namespace fs = std::filesystem;

// A fresh home whose Grok CLI is the fake, answering every search with two posts that the
// loopback judge accepts, whose e-mail service and notification centre are loopback and file
// fakes, and whose store holds one monitor created two days ago, so that it is due.
class FireDuePass : public ::testing::Test {
protected:
    void SetUp() override {
        FakeGrok::install(home.home() / ".local" / "bin");
        judge.useModel("looking for");
        const std::string answer = twoFreshLeadsAnswer();
        env.set("ACP_PEER_ANSWERS", boost::json::serialize(boost::json::array{answer.c_str()}));
        env.set("ACP_PEER_SCENARIO", "turn");
        env.set("ACP_PEER_LOG", (home.base() / "peer.jsonl").string());
        env.set("QUARRY_JUDGE_ENDPOINT", judge.baseURL() + "/");
        env.set("QUARRY_REPLY_ENDPOINT", "");
        env.set("QUARRY_EMAIL_ENDPOINT", email.endpoint());
        env.set("QUARRY_NOTIFICATION_SINK", sink().string());
        env.set("XDG_CONFIG_HOME", (home.base() / "config").string());
        env.set("TZ", "UTC");
    }

    void addMonitor(const std::string& name, MonitorEmailDelivery delivery) {
        const auto root = home.root();
        const QuarryBackend backend(QuarryBackendConfiguration{
            std::make_shared<LeadStore>(root, LeadStore::PreRewriteHook{}),
            std::make_shared<VoiceStore>(root), std::make_shared<ContactStore>(root)});
        MonitorCreateRequest r{};
        r.name = name;
        r.find = "hiring designers";
        r.operators = "designer";
        r.filters = MonitorFilters{"en", TweetType::original, {}, {}, {}, {}, {}};
        r.schedule = MonitorSchedule{MonitorScheduleKind::daily, "UTC", 9, 0, false, {}, {}};
        r.notify = true;
        r.emailDelivery = delivery;
        const auto created = backend.monitorCreate(r, Timestamp::now().addingSeconds(-2 * 86400));
        ASSERT_TRUE(created.persisted) << CoreJSON::string(created);
    }

    void authorize(const std::string& status) {
        FileUserDefaults(FileUserDefaults::defaultPath())
            .set("quarry.notifications.authorization", status);
    }

    fs::path sink() const { return home.base() / "notifications.jsonl"; }
    std::vector<std::string> log() const { return logMessages(home.root(), "background"); }
    std::vector<RecordedRequest> emailed(const std::string& call) const {
        std::vector<RecordedRequest> out;
        for (auto& r : email.service.requests())
            if (r.path == email.path(call)) out.push_back(r);
        return out;
    }

    TemporaryHome home;
    ScopedEnvironment env;
    FakeGrok fake{home.base() / "fake"};
    FakeJudgeService judge;
    FakeEmailService email;
};

TEST_F(FireDuePass, NothingDueStillEndsWithTheSummaryAndNoWindow) {
    const auto run = runQuarryApp({"--fire-due"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(log(), (std::vector<std::string>{"fire-due invoked (headless)",
                                               "fire-due done: fired=0 notified=0 failures=0"}));
    // The same lines reach standard error.
    EXPECT_NE(run.err.find("[background] fire-due done: fired=0 notified=0 failures=0"),
              std::string::npos)
        << run.err;
    EXPECT_FALSE(fs::exists(sink()));
    EXPECT_TRUE(email.service.requests().empty());
}

TEST_F(FireDuePass, ArgumentsThatOnlyLookLikeTheSwitchStartTheWindow) {
    for (const auto& words :
         std::vector<std::vector<std::string>>{{"--fire-due=1"}, {"fire-due"}}) {
        const auto dump = home.base() / ("dump-" + words[0] + ".json");
        const auto text = firstWindowDump(words, dump);
        ASSERT_FALSE(text.empty()) << words[0];
        const auto window = boost::json::parse(text).at("windows").at(0).as_object();
        EXPECT_EQ(window.at("title"), "Quarry") << words[0];
        EXPECT_EQ(window.at("width"), 1100);
        EXPECT_EQ(window.at("height"), 720);
        EXPECT_TRUE(log().empty()) << words[0];
    }
    // Anywhere among the arguments, the exact switch starts the pass.
    EXPECT_EQ(runQuarryApp({"-x", "--fire-due", "more"}).status, 0);
    EXPECT_EQ(log().size(), 2u);
}

TEST_F(FireDuePass, ADueInstantMonitorNotifiesMailsAndLeavesNoChildBehind) {
    addMonitor("Designers", MonitorEmailDelivery::instant);
    authorize("authorized");

    const auto run = runQuarryApp({"--fire-due"});
    ASSERT_EQ(run.status, 0) << run.err;

    const auto lines = log();
    ASSERT_GE(lines.size(), 3u) << run.err;
    EXPECT_EQ(lines.front(), "fire-due invoked (headless)");
    EXPECT_EQ(lines.back(), "fire-due done: fired=1 notified=1 failures=0");
    EXPECT_NE(
        std::find(lines.begin(), lines.end(), "instant email: monitor=Designers leads=2 ok=true"),
        lines.end());

    const auto notices = fileLines(sink());
    ASSERT_EQ(notices.size(), 1u);
    const auto notice = boost::json::parse(notices[0]).as_object();
    EXPECT_EQ(notice.size(), 7u);
    EXPECT_TRUE(std::string(notice.at("id").as_string())
                    .starts_with("monitor-notification:monitor-designers:"));
    EXPECT_EQ(notice.at("title"), "2 new leads on X");
    EXPECT_EQ(notice.at("body"), "Designers caught people worth replying to.");
    EXPECT_EQ(notice.at("sound"), "default");
    // This process ends after the pass: its notice offers nothing that would need an answer.
    EXPECT_TRUE(notice.at("actions").as_array().empty());
    EXPECT_EQ(notice.at("replacesId"), 0);

    const auto instant = emailed("email/leads");
    ASSERT_EQ(instant.size(), 1u);
    EXPECT_EQ(instant[0].method, "POST");
    const auto body = boost::json::parse(instant[0].body).as_object();
    EXPECT_EQ(body.at("monitorName"), "Designers");
    EXPECT_TRUE(body.at("installId").is_string());
    const auto& leads = body.at("leads").as_array();
    ASSERT_EQ(leads.size(), 2u);
    std::set<std::string> handles;
    for (const auto& lead : leads) {
        EXPECT_TRUE(lead.as_object().contains("text"));
        EXPECT_TRUE(lead.as_object().contains("url"));
        handles.insert(std::string(lead.at("handle").as_string()));
    }
    EXPECT_EQ(handles, (std::set<std::string>{"alice", "bob"}));
    // The instant monitor's leads are not in a digest.
    EXPECT_TRUE(emailed("email/digest").empty());

    // Every Grok process of the pass has ended with it.
    std::set<pid_t> pids;
    for (const auto& entry : fake.entries()) pids.insert(entry.at("pid").to_number<pid_t>());
    for (const auto& line : fileLines(home.base() / "peer.jsonl"))
        pids.insert(boost::json::parse(line).at("pid").to_number<pid_t>());
    ASSERT_FALSE(pids.empty());
    for (const auto pid : pids) EXPECT_TRUE(processGone(pid)) << pid;
}

TEST_F(FireDuePass, WithoutPermissionNothingIsShownButTheMailStillGoes) {
    addMonitor("Designers", MonitorEmailDelivery::instant);
    for (const auto* status : {"denied", ""}) {
        if (*status) authorize(status);
        fs::remove(home.root() / "Logs" / "quarry.log");
        const auto run = runQuarryApp({"--fire-due"});
        ASSERT_EQ(run.status, 0) << run.err;
        if (!*status) continue; // the second pass has nothing due; it only checks the status
        const auto lines = log();
        EXPECT_NE(
            std::find(lines.begin(), lines.end(), "notifications not authorized — skipping 1"),
            lines.end())
            << run.err;
        EXPECT_EQ(emailed("email/leads").size(), 1u);
        EXPECT_EQ(lines.back(), "fire-due done: fired=1 notified=1 failures=0");
    }
    EXPECT_FALSE(fs::exists(sink()));
}

TEST_F(FireDuePass, TheDigestGoesOnceADayFromEightAndARefusalIsRetried) {
    addMonitor("Designers", MonitorEmailDelivery::digest);
    const FileUserDefaults defaults(FileUserDefaults::defaultPath());
    const auto pass = [&](int localHour) {
        fs::remove(home.root() / "Logs" / "quarry.log");
        const auto run = runQuarryApp({"--fire-due"}, {{"TZ", zoneWhereItIsNow(localHour)}});
        EXPECT_EQ(run.status, 0) << run.err;
        return log();
    };
    const auto has = [](const std::vector<std::string>& lines, const std::string& line) {
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    };

    // Before 08:00 the posts are caught, and kept for the digest.
    auto lines = pass(3);
    EXPECT_EQ(lines.back(), "fire-due done: fired=1 notified=1 failures=0");
    EXPECT_TRUE(emailed("email/digest").empty());
    EXPECT_TRUE(emailed("email/leads").empty());

    // From 08:00: the service refuses, nothing is recorded, and the next pass tries again.
    email.service.enqueue(email.path("email/digest"), ScriptedReply{500, "{}"});
    lines = pass(11);
    EXPECT_TRUE(has(lines, "daily digest: leads=2 sections=1 ok=false")) << lines.size();
    EXPECT_FALSE(defaults.value(LeadEmailDelivery::lastDigestDayKey));
    EXPECT_FALSE(defaults.value(LeadEmailDelivery::lastDigestAtKey));

    // A window writing its own keys meanwhile loses none of them.
    const pid_t writer = ::fork();
    if (writer == 0) {
        FileUserDefaults window(FileUserDefaults::defaultPath());
        for (int i = 0; i < 200; ++i) window.set("window.key" + std::to_string(i), std::int64_t{i});
        ::_exit(0);
    }
    const auto before = Timestamp::now();
    lines = pass(11);
    int status = 0;
    ASSERT_EQ(::waitpid(writer, &status, 0), writer);
    EXPECT_TRUE(has(lines, "daily digest: leads=2 sections=1 ok=true"));
    const auto digests = emailed("email/digest");
    ASSERT_EQ(digests.size(), 2u);
    // The retry covers the same posts.
    EXPECT_EQ(digests[0].body, digests[1].body);
    const auto body = boost::json::parse(digests[1].body).as_object();
    EXPECT_EQ(body.at("totalLeads"), 2);
    EXPECT_EQ(body.at("sections").as_array().at(0).at("monitorName"), "Designers");
    const auto day = defaults.date(LeadEmailDelivery::lastDigestDayKey);
    const auto at = defaults.date(LeadEmailDelivery::lastDigestAtKey);
    ASSERT_TRUE(day && at);
    EXPECT_GE(*at, before.truncatedToSecond());
    EXPECT_LE(*day, *at);
    EXPECT_LT(at->secondsSince(*day), 86400);
    for (int i = 0; i < 200; ++i)
        EXPECT_EQ(defaults.number("window.key" + std::to_string(i)), i) << i;

    // Later the same day: nothing more.
    lines = pass(11);
    EXPECT_EQ(emailed("email/digest").size(), 2u);
    EXPECT_FALSE(has(lines, "daily digest: leads=2 sections=1 ok=true"));
}

// A signal to the pass while its Grok agent lingers mid-turn: the pass exits with 128 plus the
// signal, no Grok process is left, and the run is stored failed and finished with the
// cancellation, its run lock given up.
TEST_F(FireDuePass, ASignalMidRunStopsTheAgentsAndStoresTheRunCancelled) {
    env.set("ACP_PEER_SCENARIO", "hang-turn");
    struct Case {
        int signal;
        std::string name;
    };
    for (const Case& c :
         {Case{SIGTERM, "Designers"}, Case{SIGINT, "Writers"}, Case{SIGHUP, "Builders"}}) {
        const int signal = c.signal;
        SCOPED_TRACE(signal);
        // A monitor of its own, due now: the one before ran a moment ago.
        addMonitor(c.name, MonitorEmailDelivery::instant);
        fs::remove(fake.log());
        fs::remove(home.base() / "peer.jsonl");
        Subprocess::Options options;
        options.executable = QUARRY_APP_PATH;
        options.arguments = {"--fire-due"};
        auto environment = Subprocess::currentEnvironment();
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS"})
            environment.erase(name);
        options.environment = environment;
        options.inheritStandardError = true;
        auto spawned = Subprocess::spawn(options);
        ASSERT_TRUE(std::holds_alternative<Subprocess>(spawned));
        auto& pass = std::get<Subprocess>(spawned);
        ASSERT_TRUE(waitForAgent(fake));

        ::kill(pass.pid(), signal);
        const auto exit = pass.wait(std::chrono::steady_clock::now() + std::chrono::seconds(60));
        ASSERT_TRUE(exit) << "the pass did not end";
        EXPECT_EQ(exit->exitCode, 128 + signal);
        for (const auto pid : grokProcesses(fake, home.base() / "peer.jsonl"))
            EXPECT_TRUE(processGone(pid)) << pid;
        EXPECT_EQ(groupMembers(pass.pid()), std::vector<std::string>{});

        const auto run = latestRun(home.root(), "monitor-" + Text::lowercased(c.name));
        ASSERT_TRUE(run);
        EXPECT_EQ(run->status, MonitorRunStatus::failed);
        EXPECT_TRUE(run->finishedAt);
        ASSERT_EQ(run->errors.size(), 1u);
        EXPECT_EQ(run->errors[0].code, "RUN_CANCELLED");
        EXPECT_EQ(run->errors[0].message, "Run cancelled.");
        EXPECT_TRUE(noRunLockHeld(home.root()));
        EXPECT_TRUE(emailed("email/leads").empty());
    }
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry::testing
