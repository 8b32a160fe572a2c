#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include <boost/json.hpp>

#include "Quarry/Platform/FileUserDefaults.h"
#include "QuarryCore/Text/Text.h"
#include "QuarryEngine/Backend/MonitorService.h"
#include "QuarryEngine/Backend/QuarryBackend.h"
#include "QuarryEngine/Backend/QuarryBackendConfiguration.h"
#include "QuarryEngine/Contact/ContactStore.h"
#include "QuarryEngine/Delivery/LeadEmailDelivery.h"
#include "QuarryEngine/Monitor/MonitorClaim.h"
#include "QuarryEngine/Monitor/RunLockFile.h"
#include "QuarryEngine/Store/LeadStore.h"
#include "QuarryEngine/Voice/VoiceStore.h"
#include "tests/Quarry/support/AppProcess.h"
#include "tests/Quarry/support/InterruptedRun.h"
#include "tests/support/FakeEmailService.h"
#include "tests/support/FakeGrok.h"
#include "tests/support/FakeJudgeService.h"
#include "tests/support/FreshPosts.h"
#include "tests/support/HelperProcess.h"
#include "tests/support/PeerSettings.h"
#include "tests/support/TemporaryHome.h"

namespace quarry::testing {
namespace {
namespace QUARRY_UNIT {

namespace fs = std::filesystem;

// Holds the claim of monitor args[0] of the store in the support folder args[2], as a run of
// another process does, with a record of that run (id args[1]) that says running and its run's
// lock; says "held", then keeps both until it is killed (at most two minutes). The run began before
// the monitor's due time, as a long run does, so that a pass still finds the monitor due.
QY_TEST_HELPER(holdMonitorRun) {
    const fs::path root = args.at(2);
    auto store = std::make_shared<LeadStore>(root, LeadStore::PreRewriteHook{});
    MonitorInFlightLock inFlight;
    auto claim = MonitorClaim::take(inFlight, store->filePath().parent_path(), args.at(0));
    if (!std::holds_alternative<MonitorClaim>(claim)) return 3;
    auto lock = RunLockFile::hold(root, args.at(1));
    if (!lock) return 4;
    const auto began = Timestamp::now().addingSeconds(-2 * 86400 + 60);
    MonitorRun run{args.at(1),
                   args.at(0),
                   began,
                   std::nullopt,
                   MonitorRunStatus::running,
                   "designer",
                   std::nullopt,
                   std::nullopt,
                   0,
                   0,
                   0,
                   {},
                   std::nullopt};
    if (!store->saveRun(run).ok()) return 5;
    std::printf("held\n");
    std::fflush(stdout);
    std::this_thread::sleep_for(std::chrono::minutes(2));
    return 0;
}

// Runs `count` windowless passes started together, each given `environment`.
std::vector<AppRun> passesTogether(int count, const QuarryEnvironment& environment) {
    std::vector<AppRun> runs(static_cast<std::size_t>(count));
    std::vector<std::thread> threads;
    for (int i = 0; i < count; ++i)
        threads.emplace_back([&, i] {
            runs[static_cast<std::size_t>(i)] = runQuarryApp(environment, {"--fire-due"});
        });
    for (auto& thread : threads) thread.join();
    return runs;
}

// The number of runs a pass says it fired, from its summary line on standard error.
int firedBy(const AppRun& run) {
    const std::string marker = "fire-due done: fired=";
    const auto at = run.err.rfind(marker);
    if (at == std::string::npos) return -1;
    return std::stoi(run.err.substr(at + marker.size()));
}

std::size_t count(const std::vector<std::string>& lines, const std::string& line) {
    return static_cast<std::size_t>(std::count(lines.begin(), lines.end(), line));
}

// The record left running by a process that ended is stored failed and finished; the one whose
// process lives still says running.
void expectLeftoverSettledAndLiveKept(LeadStore& store, const std::string& leftover,
                                      const std::string& live) {
    const auto settled = store.run(leftover);
    ASSERT_TRUE(settled);
    EXPECT_EQ(settled->status, MonitorRunStatus::failed);
    EXPECT_TRUE(settled->finishedAt);
    ASSERT_EQ(settled->errors.size(), 1u);
    EXPECT_EQ(settled->errors[0].code, "RUN_CANCELLED");
    EXPECT_EQ(settled->errors[0].message, "Run interrupted: its process ended.");
    const auto running = store.run(live);
    ASSERT_TRUE(running);
    EXPECT_EQ(running->status, MonitorRunStatus::running);
    EXPECT_FALSE(running->finishedAt);
}

// A fresh home whose Grok CLI is the fake, answering every search with two posts that the
// loopback judge accepts, whose e-mail service and notification centre are loopback and file
// fakes, and whose store holds one monitor created two days ago, so that it is due.
class FireDuePass : public ::testing::Test {
protected:
    void SetUp() override {
        FakeGrok::install(home.home() / ".local" / "bin");
        judge.useModel("looking for");
        const std::string answer = twoFreshLeadsAnswer();
        peer.set("ACP_PEER_ANSWERS", boost::json::serialize(boost::json::array{answer.c_str()}));
        peer.set("ACP_PEER_SCENARIO", "turn");
        peer.set("ACP_PEER_LOG", (home.base() / "peer.jsonl").string());
    }

    // What a pass is given: this home, the fake's and the peer's files, the loopback services
    // and the notices' file, and `extra` over them.
    QuarryEnvironment program(const QuarryEnvironment::Variables& extra = {}) const {
        QuarryEnvironment::Variables variables = {
            {"QUARRY_JUDGE_ENDPOINT", judge.baseURL() + "/"},
            {"QUARRY_REPLY_ENDPOINT", ""},
            {"QUARRY_EMAIL_ENDPOINT", email.endpoint()},
            {"QUARRY_NOTIFICATION_SINK", sink().string()},
            {"XDG_CONFIG_HOME", (home.base() / "config").string()},
            {"TZ", "UTC"}};
        for (const auto& [name, value] : fake.variables()) variables[name] = value;
        variables.insert(peer.variable());
        for (const auto& [name, value] : extra) variables[name] = value;
        return home.programEnvironment(variables);
    }
    AppRun pass(const QuarryEnvironment::Variables& extra = {}) const {
        return runQuarryApp(program(extra), {"--fire-due"});
    }
    // The user's defaults the passes share.
    FileUserDefaults defaults() const {
        return FileUserDefaults(FileUserDefaults::defaultPath(program()));
    }

    void addMonitor(const std::string& name, MonitorEmailDelivery delivery,
                    const std::string& find = "hiring designers",
                    const std::string& operators = "designer") {
        const auto root = home.root();
        const QuarryBackend backend(QuarryBackendConfiguration{
            home.environment(), std::make_shared<LeadStore>(root, LeadStore::PreRewriteHook{}),
            std::make_shared<VoiceStore>(root), std::make_shared<ContactStore>(root)});
        MonitorCreateRequest r{};
        r.name = name;
        r.find = find;
        r.operators = operators;
        r.filters = MonitorFilters{"en", TweetType::original, {}, {}, {}, {}, {}};
        r.schedule = MonitorSchedule{MonitorScheduleKind::daily, "UTC", 9, 0, false, {}, {}};
        r.notify = true;
        r.emailDelivery = delivery;
        const auto created =
            backend.monitors().monitorCreate(r, Timestamp::now().addingSeconds(-2 * 86400));
        ASSERT_TRUE(created.persisted) << CoreJSON::string(created);
    }

    void authorize(const std::string& status) {
        ASSERT_TRUE(defaults().set("quarry.notifications.authorization", status));
    }

    // Two passes started together over the due monitors of the store: one run of each between
    // them, and a third pass finds nothing due.
    void expectTwoPassesRunEachDueMonitorOnce() {
        const auto passes = passesTogether(2, program());
        int fired = 0;
        for (const auto& each : passes) {
            EXPECT_EQ(each.status, 0) << each.err;
            fired += firedBy(each);
        }
        EXPECT_EQ(fired, 3) << passes[0].err << passes[1].err;

        LeadStore store(home.root(), LeadStore::PreRewriteHook{});
        const auto runs = store.runs();
        EXPECT_EQ(runs.size(), 3u);
        std::map<std::string, int> perMonitor;
        for (const auto& run : runs) {
            ++perMonitor[run.monitorId];
            EXPECT_EQ(run.status, MonitorRunStatus::succeeded) << CoreJSON::string(run);
        }
        EXPECT_EQ(perMonitor.size(), 3u);
        for (const auto& [id, n] : perMonitor) EXPECT_EQ(n, 1) << id;
        // Nothing is left claimed.
        for (const auto& monitor : store.monitors())
            EXPECT_FALSE(MonitorClaim::isHeld(store.filePath().parent_path(), monitor.id));

        const auto third = pass();
        EXPECT_EQ(firedBy(third), 0) << third.err;
        EXPECT_EQ(LeadStore(home.root(), LeadStore::PreRewriteHook{}).runs().size(), 3u);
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
    FakeGrok fake{home.base() / "fake"};
    PeerSettings peer{home.base() / "peer-settings.json"};
    FakeJudgeService judge;
    FakeEmailService email;
};

TEST_F(FireDuePass, NothingDueStillEndsWithTheSummaryAndNoWindow) {
    const auto run = pass();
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
        const auto text = firstWindowDump(program(), words, dump);
        ASSERT_FALSE(text.empty()) << words[0];
        const auto window = boost::json::parse(text).at("windows").at(0).as_object();
        EXPECT_EQ(window.at("title"), "Quarry") << words[0];
        // The app's window, between its smallest size and its usual one as the screen allows.
        const auto width = window.at("width").to_number<int>();
        const auto height = window.at("height").to_number<int>();
        EXPECT_TRUE(width >= 800 && width <= 1100) << width;
        EXPECT_TRUE(height >= 560 && height <= 720) << height;
        EXPECT_TRUE(log().empty()) << words[0];
    }
    // Anywhere among the arguments, the exact switch starts the pass.
    EXPECT_EQ(runQuarryApp(program(), {"-x", "--fire-due", "more"}).status, 0);
    EXPECT_EQ(log().size(), 2u);
}

TEST_F(FireDuePass, ADueInstantMonitorNotifiesMailsAndLeavesNoChildBehind) {
    addMonitor("Designers", MonitorEmailDelivery::instant);
    authorize("authorized");

    const auto run = pass();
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
    // The same "Open" as the app's own notices.
    EXPECT_EQ(notice.at("actions"), boost::json::parse(R"([{"key":"default","label":"Open"},)"
                                                       R"({"key":"open","label":"Open"}])"));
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
        const auto run = pass();
        ASSERT_EQ(run.status, 0) << run.err;
        if (!*status) continue; // the second pass has nothing due; it only checks the status
        const auto lines = log();
        EXPECT_NE(
            std::find(lines.begin(), lines.end(), "notifications not authorized — skipping 1"),
            lines.end())
            << run.err;
        EXPECT_EQ(emailed("email/leads").size(), 1u);
        // A skipped notice is not counted as shown.
        EXPECT_EQ(lines.back(), "fire-due done: fired=1 notified=0 failures=0");
    }
    EXPECT_FALSE(fs::exists(sink()));
}

TEST_F(FireDuePass, TheDigestGoesOnceADayFromEightAndARefusalIsRetried) {
    addMonitor("Designers", MonitorEmailDelivery::digest);
    const FileUserDefaults defaults = this->defaults();
    const auto passAt = [&](int localHour) {
        fs::remove(home.root() / "Logs" / "quarry.log");
        const auto run = pass({{"TZ", zoneWhereItIsNow(localHour)}});
        EXPECT_EQ(run.status, 0) << run.err;
        return log();
    };
    const auto has = [](const std::vector<std::string>& lines, const std::string& line) {
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    };

    // Before 08:00 the posts are caught, and kept for the digest.
    auto lines = passAt(3);
    EXPECT_EQ(lines.back(), "fire-due done: fired=1 notified=0 failures=0");
    EXPECT_TRUE(emailed("email/digest").empty());
    EXPECT_TRUE(emailed("email/leads").empty());

    // From 08:00: the service refuses, nothing is recorded, and the next pass tries again.
    email.service.enqueue(email.path("email/digest"), ScriptedReply{500, "{}"});
    lines = passAt(11);
    EXPECT_TRUE(has(lines, "daily digest: leads=2 sections=1 ok=false")) << lines.size();
    EXPECT_FALSE(defaults.value(LeadEmailDelivery::lastDigestDayKey));
    EXPECT_FALSE(defaults.value(LeadEmailDelivery::lastDigestAtKey));
    // The failed send gave its claim on the day back.
    EXPECT_FALSE(defaults.value(LeadEmailDelivery::digestClaimKey));

    // A window writing its own keys meanwhile loses none of them.
    const pid_t writer = ::fork();
    if (writer == 0) {
        FileUserDefaults window(FileUserDefaults::defaultPath(program()));
        for (int i = 0; i < 200; ++i) window.set("window.key" + std::to_string(i), std::int64_t{i});
        ::_exit(0);
    }
    const auto before = Timestamp::now();
    lines = passAt(11);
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
    EXPECT_FALSE(defaults.value(LeadEmailDelivery::digestClaimKey));

    // Later the same day: nothing more.
    lines = passAt(11);
    EXPECT_EQ(emailed("email/digest").size(), 2u);
    EXPECT_FALSE(has(lines, "daily digest: leads=2 sections=1 ok=true"));
}

// A signal to the pass while its Grok agent lingers mid-turn: the pass exits with 128 plus the
// signal, no Grok process is left, and the run is stored failed and finished with the
// cancellation, its run lock given up.
TEST_F(FireDuePass, ASignalMidRunStopsTheAgentsAndStoresTheRunCancelled) {
    peer.set("ACP_PEER_SCENARIO", "hang-turn");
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
        options.environment = headless(program());
        options.inheritStandardError = true;
        auto spawned = Subprocess::spawn(options);
        ASSERT_TRUE(spawned.ok());
        auto& running = spawned.value();
        ASSERT_TRUE(waitForAgent(fake));

        ::kill(running.pid(), signal);
        const auto exit = running.wait(std::chrono::steady_clock::now() + std::chrono::seconds(60));
        ASSERT_TRUE(exit) << "the pass did not end";
        EXPECT_EQ(exit->exitCode, 128 + signal);
        for (const auto pid : grokProcesses(fake, home.base() / "peer.jsonl"))
            EXPECT_TRUE(processGone(pid)) << pid;
        EXPECT_EQ(groupMembers(running.pid()), std::vector<std::string>{});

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

// Two passes started together over three due monitors run each of them once between them: a
// monitor that the other pass runs is skipped, and one that it has run meanwhile is no longer
// due.
TEST_F(FireDuePass, TwoPassesStartedTogetherRunEachDueMonitorOnce) {
    addMonitor("Designers", MonitorEmailDelivery::off, "hiring designers", "designer");
    addMonitor("Writers", MonitorEmailDelivery::off, "seeking copywriters", "copywriter");
    addMonitor("Engineers", MonitorEmailDelivery::off, "wanted rust engineers", "rust");
    expectTwoPassesRunEachDueMonitorOnce();
}

// The same when the three are alike, so that one harvest would serve them all.
TEST_F(FireDuePass, TwoPassesStartedTogetherRunEachMonitorOfAClusterOnce) {
    for (const char* name : {"Designers", "Designers too", "Designers three"})
        addMonitor(name, MonitorEmailDelivery::off);
    expectTwoPassesRunEachDueMonitorOnce();
}

// Six passes started together, with the day's digest due and its leads caught, send exactly one
// digest between them; the others see the day claimed or sent.
TEST_F(FireDuePass, SixPassesStartedTogetherSendOneDigest) {
    addMonitor("Designers", MonitorEmailDelivery::digest);
    // Before 08:00 the posts are caught and kept for the digest.
    const auto early = pass({{"TZ", zoneWhereItIsNow(3)}});
    ASSERT_EQ(firedBy(early), 1) << early.err;
    ASSERT_TRUE(emailed("email/digest").empty());

    // The service takes a while to answer, so that every pass meets the first one's claim.
    email.service.setDefault(email.path("email/digest"),
                             ScriptedReply{204, "", "text/plain", std::chrono::milliseconds(1500)});
    fs::remove(home.root() / "Logs" / "quarry.log");
    const auto passes = passesTogether(6, program({{"TZ", zoneWhereItIsNow(11)}}));
    for (const auto& each : passes) EXPECT_EQ(each.status, 0) << each.err;

    EXPECT_EQ(emailed("email/digest").size(), 1u);
    const auto lines = log();
    EXPECT_EQ(count(lines, "daily digest: leads=2 sections=1 ok=true"), 1u);
    EXPECT_EQ(count(lines, "fire-due done: fired=0 notified=0 failures=0"), 6u);
    const FileUserDefaults defaults = this->defaults();
    EXPECT_TRUE(defaults.date(LeadEmailDelivery::lastDigestDayKey));
    EXPECT_FALSE(defaults.value(LeadEmailDelivery::digestClaimKey));

    // Six more the same day send nothing.
    passesTogether(6, program({{"TZ", zoneWhereItIsNow(11)}}));
    EXPECT_EQ(emailed("email/digest").size(), 1u);
}

// Two passes started together over an instant monitor and its twin (both catch the same two
// posts) send each lead in one e-mail.
TEST_F(FireDuePass, PassesStartedTogetherMailEachLeadOnce) {
    addMonitor("Designers", MonitorEmailDelivery::instant, "hiring designers", "designer");
    addMonitor("Logos", MonitorEmailDelivery::instant, "logo commissions", "logo");
    const auto passes = passesTogether(2, program());
    int fired = 0;
    for (const auto& run : passes) fired += firedBy(run);
    EXPECT_EQ(fired, 2);
    std::multiset<std::string> mailed;
    for (const auto& request : emailed("email/leads")) {
        const auto body = boost::json::parse(request.body);
        for (const auto& lead : body.at("leads").as_array())
            mailed.insert(std::string(lead.at("url").as_string()));
    }
    EXPECT_EQ(mailed.size(), 2u);
    EXPECT_EQ(std::set<std::string>(mailed.begin(), mailed.end()).size(), 2u);
}

// A pass beside a run of another process: it settles the run records that a process left
// running when it ended, leaves the live one alone, logs that the monitor it runs is already
// running and moves on to the next due monitor.
TEST_F(FireDuePass, APassSkipsAMonitorRunElsewhereAndSettlesOnlyLeftovers) {
    addMonitor("Designers", MonitorEmailDelivery::off, "hiring designers", "designer");
    addMonitor("Writers", MonitorEmailDelivery::off, "seeking copywriters", "copywriter");
    addMonitor("Engineers", MonitorEmailDelivery::off, "wanted rust engineers", "rust");
    const std::string live = "monitor-run-monitor-designers-live";
    auto spawned = Subprocess::spawn(
        helper("holdMonitorRun", {"monitor-designers", live, home.root().string()}));
    ASSERT_TRUE(spawned.ok());
    auto& holder = spawned.value();
    ASSERT_EQ(readLine(holder.standardOutput()), "held");
    // A run of a process that is gone: its record says running, and no one holds its lock.
    const std::string leftover = "monitor-run-monitor-writers-leftover";
    {
        LeadStore store(home.root(), LeadStore::PreRewriteHook{});
        const auto twoDaysAgo = Timestamp::now().addingSeconds(-2 * 86400 + 60);
        MonitorRun run{leftover,
                       "monitor-writers",
                       twoDaysAgo,
                       std::nullopt,
                       MonitorRunStatus::running,
                       "copywriter",
                       std::nullopt,
                       std::nullopt,
                       0,
                       0,
                       0,
                       {},
                       std::nullopt};
        ASSERT_TRUE(store.saveRun(run).ok());
    }

    const auto run = pass();
    ASSERT_EQ(run.status, 0) << run.err;
    const auto harvest = logMessages(home.root(), "harvest");
    EXPECT_EQ(count(harvest, "monitor=monitor-designers SKIP already running in another process"),
              1u)
        << run.err;
    // The writers' leftover was settled at the start, which counts as their run; the engineers
    // ran.
    EXPECT_EQ(firedBy(run), 1) << run.err;

    LeadStore store(home.root(), LeadStore::PreRewriteHook{});
    ASSERT_NO_FATAL_FAILURE(expectLeftoverSettledAndLiveKept(store, leftover, live));
    EXPECT_EQ(store.runs("monitor-designers").size(), 1u);
    ASSERT_EQ(store.runs("monitor-engineers").size(), 1u);
    EXPECT_EQ(store.runs("monitor-engineers")[0].status, MonitorRunStatus::succeeded);

    // Once the other process is killed, the next pass settles its run and the monitor is free.
    ::kill(holder.pid(), SIGKILL);
    ASSERT_TRUE(holder.wait(std::chrono::steady_clock::now() + std::chrono::seconds(30)));
    EXPECT_FALSE(MonitorClaim::isHeld(store.filePath().parent_path(), "monitor-designers"));
    pass();
    const auto after = LeadStore(home.root(), LeadStore::PreRewriteHook{}).run(live);
    ASSERT_TRUE(after);
    EXPECT_EQ(after->status, MonitorRunStatus::failed);
    ASSERT_EQ(after->errors.size(), 1u);
    EXPECT_EQ(after->errors[0].message, "Run interrupted: its process ended.");
}

// The window, at its start, settles the run records that a process left running when it
// ended, and leaves the run of a live process alone.
TEST_F(FireDuePass, TheWindowSettlesLeftoverRunsAtItsStartButNotALiveOne) {
    addMonitor("Designers", MonitorEmailDelivery::off, "hiring designers", "designer");
    addMonitor("Writers", MonitorEmailDelivery::off, "seeking copywriters", "copywriter");
    const std::string live = "monitor-run-monitor-designers-live";
    auto spawned = Subprocess::spawn(
        helper("holdMonitorRun", {"monitor-designers", live, home.root().string()}));
    ASSERT_TRUE(spawned.ok());
    auto& holder = spawned.value();
    ASSERT_EQ(readLine(holder.standardOutput()), "held");
    const std::string leftover = "monitor-run-monitor-writers-leftover";
    {
        LeadStore store(home.root(), LeadStore::PreRewriteHook{});
        MonitorRun run{leftover,
                       "monitor-writers",
                       Timestamp::now().addingSeconds(-600),
                       std::nullopt,
                       MonitorRunStatus::running,
                       "copywriter",
                       std::nullopt,
                       std::nullopt,
                       0,
                       0,
                       0,
                       {},
                       std::nullopt};
        ASSERT_TRUE(store.saveRun(run).ok());
    }

    // The window on the offscreen platform, until the leftover is settled (or a minute and a
    // half, for a loaded machine).
    Subprocess::Options window;
    window.executable = QUARRY_APP_PATH;
    window.environment = headless(program({{"QT_QPA_PLATFORM", "offscreen"}}));
    window.inheritStandardError = true;
    auto app = Subprocess::spawn(window);
    ASSERT_TRUE(app.ok());
    const auto settledBy = [&] {
        const auto run = LeadStore(home.root(), LeadStore::PreRewriteHook{}).run(leftover);
        return run && run->status != MonitorRunStatus::running;
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    while (!settledBy() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    app.value().terminate();

    LeadStore store(home.root(), LeadStore::PreRewriteHook{});
    ASSERT_NO_FATAL_FAILURE(expectLeftoverSettledAndLiveKept(store, leftover, live));
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry::testing
