/*
 * Runs scheduled passes as child processes over a temporary home and checks what comes out of
 * them: mail at a loopback SMTP server, posts at a loopback webhook, desktop notices and log
 * lines. The base fixture sets up the scripted model, judge and servers; a test then saves mail
 * settings, adds a monitor that is due and calls pass. What was delivered or is still owed is kept
 * in the home, and that is how a later pass, by whichever runner, knows what to send. The later
 * fixtures add a private session bus with a notification server, and follow a notice until opening
 * it starts the app.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <boost/json.hpp>

#include <signal.h>

#include <functional>
#include <future>
#include <optional>

#include <QtCore/QStandardPaths>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusConnectionInterface>

#include "Quarry/App/ApplicationService.h"
#include "Quarry/Background/LeadNotifier.h"
#include "Quarry/Platform/FileUserDefaults.h"
#include "Quarry/Platform/MemoryUserDefaults.h"
#include "Quarry/Platform/NoticeRelay.h"
#include "Quarry/Platform/SystemNotificationCenter.h"
#include "QuarryCore/JSON/JSONParser.h"
#include "QuarryEngine/Backend/MonitorService.h"
#include "QuarryEngine/Backend/QuarryBackend.h"
#include "QuarryEngine/Backend/QuarryBackendConfiguration.h"
#include "QuarryEngine/Contact/ContactStore.h"
#include "QuarryEngine/Delivery/LeadEmailDelivery.h"
#include "QuarryEngine/Mail/LeadMailOutbox.h"
#include "QuarryEngine/Mail/MailSettingsStore.h"
#include "QuarryEngine/Platform/Files.h"
#include "QuarryEngine/Search/XAPICredentialStore.h"
#include "QuarryEngine/Store/LeadStore.h"
#include "QuarryEngine/Voice/VoiceStore.h"
#include "QuarryEngine/Webhook/LeadWebhook.h"
#include "tests/Quarry/AppTestSupport.h"
#include "tests/Quarry/support/AppProcess.h"
#include "tests/Quarry/support/FakeNotificationServer.h"
#include "tests/Quarry/support/PrivateSessionBus.h"
#include "tests/QuarryEngine/BackendLeads/LeadsFixture.h"
#include "tests/fakes/fake-smtp/FakeSmtpServer.h"
#include "tests/support/FakeGrok.h"
#include "tests/support/FakeJudgeService.h"
#include "tests/support/FreshPosts.h"
#include "tests/support/MimeReader.h"
#include "tests/support/PeerSettings.h"
#include "tests/support/RecordingHttpService.h"
#include "tests/support/SystemdUserTools.h"
#include "tests/support/TemporaryHome.h"

namespace quarry::testing {
namespace {
namespace QUARRY_UNIT {

namespace fs = std::filesystem;

// Saved as the mail secret, this one lets the sign-in succeed, while the tests' "wrong" is refused
// with 535. It is also the string searched for wherever a secret must not turn up.
constexpr const char* password = "s3cret-mail-pass";
// The markup tries the HTML part's escaping. The line with a lone dot would end the message early
// in SMTP if the sender did not double the dot.
const std::string hostileText =
    "looking for a <b>designer</b> & <script>alert(1)</script>\n.\nthat is all";

// Two fresh posts the judge accepts, the first with markup and a line of a lone dot.
std::string hostileAnswer() {
    // Both texts contain "looking for", the phrase the fixture gives the judge, which is why the
    // tests count two leads.
    boost::json::object first{{"handle", "@alice"},
                              {"accountId", "111"},
                              {"text", hostileText},
                              {"url", "https://x.com/alice/status/" + freshPostId(600)}};
    boost::json::object second{{"handle", "@bob"},
                               {"accountId", "222"},
                               {"text", "looking for a logo designer"},
                               {"url", "https://x.com/bob/status/" + freshPostId(900)}};
    return boost::json::serialize(
        boost::json::object{{"posts", boost::json::array{first, second}}, {"sampled", 2}});
}

// A fresh home without an e-mail service, whose mail goes to a loopback SMTP server over
// STARTTLS and whose webhook is a loopback receiver; one monitor created two days ago is due.
class FireDueMail : public ::testing::Test {
public:
    // One scheduled pass by the app's windowless mode, or by the command line's runner.
    enum class Runner { app, commandLine, mcp };

protected:
    void SetUp() override {
        FakeGrok::install(home.home() / ".local" / "bin");
        judge.useModel("looking for");
        // Passing the answer as a C string makes it one JSON string in the list, so the peer gets
        // the document as text and not as a nested object.
        peer.set("ACP_PEER_ANSWERS",
                 boost::json::serialize(boost::json::array{hostileAnswer().c_str()}));
        peer.set("ACP_PEER_SCENARIO", "turn");
        // Posts are accepted with 204 unless a test queues another reply first.
        receiver.setDefault("/hook", ScriptedReply{204, "", "text/plain"});
    }

    // What a pass is given: this home, the fake's and the peer's files, no e-mail service, the
    // SMTP server's authority and the notices' file, at `localHour` in its zone.
    QuarryEnvironment program(int localHour = 11) const {
        // Built anew on each call, so the time zone is picked for the moment of the call and the
        // pass sees the wanted local hour whenever the test runs.
        QuarryEnvironment::Variables variables = {
            {"QUARRY_JUDGE_ENDPOINT", judge.baseURL() + "/"},
            {"QUARRY_REPLY_ENDPOINT", ""},
            {"QUARRY_SMTP_CA_FILE", smtp.authorityFile().string()},
            {"QUARRY_NOTIFICATION_SINK", (home.base() / "notifications.jsonl").string()},
            {"XDG_CONFIG_HOME", (home.base() / "config").string()},
            {"TZ", zoneWhereItIsNow(localHour)}};
        // The fake's variables replace entries of the same name, whereas the insert below keeps an
        // entry that is already there.
        for (const auto& [name, value] : fake.variables()) variables[name] = value;
        variables.insert(peer.variable());
        return home.programEnvironment(variables);
    }

    // A second call replaces the settings, which is how a test mends a wrong password between two
    // passes. A fatal check in here ends only this helper, not the test that called it.
    void saveServer(const std::string& secret) {
        const MailSettingsStore store(home.root(),
                                      XAPICredentialStore::inSupportFolder(home.root()));
        const auto error = store.save({"127.0.0.1", smtp.port(), SmtpSecurity::starttls, "mailer",
                                       "quarry@example.com", "Quarry", "me@example.org"},
                                      secret);
        ASSERT_FALSE(error) << *error;
    }

    void addMonitor(MonitorEmailDelivery delivery, const std::string& name = "Designers") {
        // This backend and its stores live only for the call, so the pass finds the monitor in the
        // home's files and not in shared memory.
        const QuarryBackend backend(QuarryBackendConfiguration{
            home.environment(),
            std::make_shared<LeadStore>(home.root(), LeadStore::PreRewriteHook{}),
            std::make_shared<VoiceStore>(home.root()),
            std::make_shared<ContactStore>(home.root())});
        MonitorCreateRequest r{};
        r.name = name;
        r.find = "hiring designers";
        r.operators = "designer";
        r.filters = MonitorFilters{"en", TweetType::original, {}, {}, {}, {}, {}};
        r.schedule = MonitorSchedule{MonitorScheduleKind::daily, "UTC", 9, 0, false, {}, {}};
        r.notify = true;
        r.emailDelivery = delivery;
        // Creation is dated 2 * 86400 = 172800 seconds back, so a daily schedule has come round at
        // least once whatever the time of day.
        ASSERT_TRUE(backend.monitors()
                        .monitorCreate(r, Timestamp::now().addingSeconds(-2 * 86400))
                        .persisted);
    }

    std::vector<std::string> pass(int localHour = 11, Runner runner = Runner::app) {
        // The log is removed first, so the lines returned belong to this pass alone.
        fs::remove(home.root() / "Logs" / "quarry.log");
        if (runner == Runner::app) {
            const auto run = runQuarryApp(program(localHour), {"--fire-due"});
            EXPECT_EQ(run.status, 0) << run.err;
        } else {
            // The command line's runner and the MCP server are the same program with different
            // arguments.
            Subprocess::Options options;
            options.executable = QUARRYCTL_PATH;
            options.arguments = {"monitor", "schedule", "fire-due"};
            options.environment = childEnvironment(program(localHour));
            Subprocess::RunOptions limits;
            limits.timeout = std::chrono::seconds(120);
            if (runner == Runner::mcp) {
                // An agent's pass: the MCP server's monitor_schedule tool.
                options.arguments = {"mcp"};
                // The whole session is written to standard input at once, one message to a line:
                // initialize, the notice that it is done, then the tool call with id 2.
                limits.input =
                    R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":)"
                    R"("2024-11-05","capabilities":{},"clientInfo":{"name":"t","version":"1"}}})"
                    "\n"
                    R"({"jsonrpc":"2.0","method":"notifications/initialized"})"
                    "\n"
                    R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":)"
                    R"("monitor_schedule","arguments":{"action":"fire-due"}}})"
                    "\n";
            }
            const auto run = Subprocess::run(options, limits);
            EXPECT_TRUE(run.succeeded()) << run.standardError << run.standardOutput;
            // A clean exit does not show that the tool call was answered; the reply carrying its
            // id does.
            if (runner == Runner::mcp)
                EXPECT_NE(run.standardOutput.find("\"id\":2"), std::string::npos)
                    << run.standardOutput;
        }
        return logMessages(home.root(), "background");
    }

    // Compares whole lines, so the counts and the ok flag within a line are checked along with its
    // wording.
    static bool has(const std::vector<std::string>& lines, const std::string& line) {
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }

    // The home comes first because the members after it keep their files below it; being first, it
    // is also destroyed last.
    TemporaryHome home;
    FakeGrok fake{home.base() / "fake"};
    PeerSettings peer{home.base() / "peer-settings.json"};
    FakeJudgeService judge;
    FakeSmtpServer smtp{{}, home.base() / "smtp"};
    RecordingHttpService receiver;
};

TEST_F(FireDueMail, AnInstantMonitorsLeadsArriveAsMimeAndAtTheWebhookOnce) {
    saveServer(password);
    addMonitor(MonitorEmailDelivery::instant);
    // Saving returns an error when there is one, so a false result means the webhook is stored.
    ASSERT_FALSE(LeadWebhook(home.root()).save(receiver.url("/hook")));

    auto lines = pass();
    EXPECT_TRUE(has(lines, "instant email: monitor=Designers leads=2 ok=true")) << lines.size();
    EXPECT_TRUE(has(lines, "webhook: accepted=1 kept=0"));
    ASSERT_EQ(smtp.messages().size(), 1u);
    const auto message = smtp.messages()[0];
    const auto read = readMime(message, home.base() / "mime");
    // Ends the test here if the message could not be read, before the lookups below ask for keys
    // that would not be there.
    ASSERT_FALSE(read.contains("readerFailed")) << read;
    EXPECT_EQ(read.at("type"), "multipart/alternative");
    EXPECT_TRUE(read.at("defects").as_array().empty()) << read;
    // The two escaped bytes are the UTF-8 form of the middle dot.
    EXPECT_EQ(read.at("headers").at("Subject"), "2 new leads \xC2\xB7 Designers");
    for (const auto* name : {"Date", "Message-ID", "From", "To", "Subject", "MIME-Version"})
        EXPECT_EQ(read.at("headerCount").at(name), 1) << name;
    EXPECT_FALSE(read.at("bareLineFeed").as_bool());
    // The mail format allows at most 998 characters in a line, not counting its line end.
    EXPECT_LE(read.at("longestLine").to_number<int>(), 998);
    const auto& parts = read.at("parts").as_array();
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_EQ(parts[0].at("type"), "text/plain");
    EXPECT_EQ(parts[1].at("type"), "text/html");
    const std::string text(parts[0].at("text").as_string());
    const std::string html(parts[1].at("text").as_string());
    // The post arrives whole, as text, the line of a lone dot included.
    EXPECT_NE(text.find(hostileText), std::string::npos) << text;
    EXPECT_NE(text.find("@alice"), std::string::npos);
    EXPECT_NE(text.find("https://x.com/alice/status/"), std::string::npos);
    // The text that the plain part carries unchanged has to arrive escaped here, or the post's own
    // tags would become part of the mail.
    EXPECT_EQ(html.find("<script>"), std::string::npos) << html;
    EXPECT_EQ(html.find("<b>designer"), std::string::npos);
    EXPECT_NE(html.find("&lt;script&gt;alert(1)&lt;/script&gt;"), std::string::npos) << html;

    // Both leads travel in one post, not one post each.
    ASSERT_EQ(receiver.requestCount(), 1u);
    const auto body = boost::json::parse(receiver.requests()[0].body).as_object();
    EXPECT_EQ(body.at("monitor").at("name"), "Designers");
    EXPECT_EQ(body.at("text"), body.at("content"));
    ASSERT_EQ(body.at("leads").as_array().size(), 2u);
    EXPECT_EQ(body.at("leads").at(0).at("monitorName"), "Designers");

    // A pass with nothing new mails and posts nothing.
    lines = pass();
    EXPECT_EQ(smtp.messages().size(), 1u);
    EXPECT_EQ(receiver.requestCount(), 1u);
}

TEST_F(FireDueMail, ARefusedDigestAndARefusedPostAreTriedAgainByTheNextPass) {
    saveServer("wrong");
    addMonitor(MonitorEmailDelivery::digest);
    ASSERT_FALSE(LeadWebhook(home.root()).save(receiver.url("/hook")));
    // Used up by the first post; later ones get the fixture's default of 204, so the retry goes
    // through.
    receiver.enqueue("/hook", ScriptedReply{500, "", "text/plain"});
    // The same object is read after each pass, although the value is written by a child process,
    // so the reads have to reach the file.
    const FileUserDefaults defaults(FileUserDefaults::defaultPath(program()));

    auto lines = pass();
    EXPECT_TRUE(has(lines, "daily digest: leads=2 sections=1 ok=false"));
    EXPECT_TRUE(has(lines, "daily digest failed: The mail server refused the sign-in (535): "
                           "5.7.8 Authentication failed"));
    EXPECT_TRUE(has(lines, "webhook: accepted=0 kept=1"));
    // The day is marked only once a digest has gone out. Marked after a refusal, it would keep the
    // next pass from trying again.
    EXPECT_FALSE(defaults.value(LeadEmailDelivery::lastDigestDayKey));
    EXPECT_TRUE(smtp.messages().empty());
    // The refused post counts as a request as well, which makes it 2 after the retry below.
    EXPECT_EQ(receiver.requestCount(), 1u);
    // The settings card shows the refusal as it shows a lead e-mail's.
    const auto refused = LeadMailOutbox(home.root()).state().lastFailure;
    ASSERT_TRUE(refused);
    EXPECT_NE(refused->find("535"), std::string::npos) << *refused;

    saveServer(password);
    lines = pass();
    EXPECT_TRUE(has(lines, "daily digest: leads=2 sections=1 ok=true"));
    EXPECT_TRUE(has(lines, "webhook: accepted=1 kept=0"));
    // The day is on record now, and the third pass must respect it.
    EXPECT_TRUE(defaults.date(LeadEmailDelivery::lastDigestDayKey).has_value());
    EXPECT_FALSE(LeadMailOutbox(home.root()).state().lastFailure);
    ASSERT_EQ(smtp.messages().size(), 1u);
    const auto read = readMime(smtp.messages()[0], home.base() / "mime");
    EXPECT_EQ(read.at("headers").at("Subject"),
              "Daily digest \xC2\xB7 2 new leads \xC2\xB7 Designers");
    ASSERT_EQ(receiver.requestCount(), 2u);
    // The retry repeats the kept post byte for byte instead of composing a new one.
    EXPECT_EQ(receiver.requests()[0].body, receiver.requests()[1].body);

    // Later the same day: no second digest, no second post.
    pass();
    EXPECT_EQ(smtp.messages().size(), 1u);
    EXPECT_EQ(receiver.requestCount(), 2u);

    // The password is in no file in the clear and in no log line.
    for (const auto& entry : fs::recursive_directory_iterator(home.base())) {
        // The fake mail server's own folder is left out, since what it records belongs to the test
        // and not to Quarry.
        if (!entry.is_regular_file() || entry.path().string().find("/smtp/") != std::string::npos)
            continue;
        const auto bytes = fileLines(entry.path());
        for (const auto& line : bytes)
            EXPECT_EQ(line.find(password), std::string::npos) << entry.path();
    }
}

// Hands the runner to the test as its parameter, so that one body holds the app, the command line
// and the MCP server to the same results.
class FireDueRunners : public FireDueMail,
                       public ::testing::WithParamInterface<FireDueMail::Runner> {};

TEST_P(FireDueRunners, EachRunnerMailsAndPostsADueInstantMonitorsLeadsOnce) {
    saveServer(password);
    addMonitor(MonitorEmailDelivery::instant);
    ASSERT_FALSE(LeadWebhook(home.root()).save(receiver.url("/hook")));
    // Records that the user allows notifications, the state in which the notice expected below is
    // shown.
    ASSERT_TRUE(FileUserDefaults(FileUserDefaults::defaultPath(program()))
                    .set("quarry.notifications.authorization", std::string("authorized")));

    auto lines = pass(11, GetParam());
    EXPECT_TRUE(has(lines, "instant email: monitor=Designers leads=2 ok=true")) << lines.size();
    EXPECT_TRUE(has(lines, "webhook: accepted=1 kept=0"));
    EXPECT_TRUE(has(lines, "fire-due done: fired=1 notified=1 failures=0"));
    ASSERT_EQ(smtp.messages().size(), 1u);
    ASSERT_EQ(receiver.requestCount(), 1u);
    // The sink holds one JSON object to a line, so one line means one notice for the two leads.
    const auto notices = fileLines(home.base() / "notifications.jsonl");
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(boost::json::parse(notices[0]).at("title"), "2 new leads on X");

    // Another runner's pass after it finds everything delivered.
    pass(11, GetParam() == Runner::app ? Runner::commandLine : Runner::app);
    // After the app's pass the second one is the command line's; after either of the others it is
    // the app's. The record of what was delivered therefore has to be one that the runners share.
    EXPECT_EQ(smtp.messages().size(), 1u);
    EXPECT_EQ(receiver.requestCount(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Runners, FireDueRunners,
                         ::testing::Values(FireDueMail::Runner::app,
                                           FireDueMail::Runner::commandLine,
                                           FireDueMail::Runner::mcp));

// The titles of the notices the passes showed, in order.
std::vector<std::string> noticeTitles(const fs::path& sink) {
    std::vector<std::string> titles;
    for (const auto& line : fileLines(sink))
        titles.emplace_back(boost::json::parse(line).at("title").as_string());
    return titles;
}

TEST_F(FireDueMail, LeadsWhoseEmailFailedGoOutOnceWithTheNextSend) {
    saveServer("wrong");
    addMonitor(MonitorEmailDelivery::instant);
    // Reads the outbox in the test's own process; the passes that change it run in others, so its
    // state is asked for again after each.
    const LeadMailOutbox outbox(home.root());
    ASSERT_TRUE(FileUserDefaults(FileUserDefaults::defaultPath(program()))
                    .set("quarry.notifications.authorization", std::string("authorized")));
    const auto sink = home.base() / "notifications.jsonl";

    auto lines = pass(11, Runner::commandLine);
    EXPECT_TRUE(has(lines, "instant email: monitor=Designers leads=2 ok=false"));
    EXPECT_TRUE(smtp.messages().empty());
    auto owed = outbox.state();
    // Both leads are kept as owed, not just a note that the mail failed.
    EXPECT_EQ(owed.owed.size(), 2u);
    ASSERT_TRUE(owed.lastFailure);
    EXPECT_NE(owed.lastFailure->find("535"), std::string::npos) << *owed.lastFailure;
    // The user is told that sending began to fail, after the leads' own notice.
    EXPECT_EQ(noticeTitles(sink),
              (std::vector<std::string>{"2 new leads on X", "Lead e-mail is failing"}));
    const auto told = boost::json::parse(fileLines(sink).back());
    const std::string body(told.at("body").as_string());
    EXPECT_NE(body.find("535"), std::string::npos) << body;
    EXPECT_NE(body.find("2 leads wait for the next e-mail"), std::string::npos) << body;
    EXPECT_EQ(body.find(password), std::string::npos);
    // `email smtp` says so.
    Subprocess::Options show;
    // Asks through the command line, a separate process that knows of the failure only from the
    // home.
    show.executable = QUARRYCTL_PATH;
    show.arguments = {"email", "smtp", "--json"};
    show.environment = childEnvironment(program());
    const auto shown = Subprocess::run(show);
    ASSERT_TRUE(shown.succeeded()) << shown.standardError;
    const auto view = boost::json::parse(shown.standardOutput).as_object();
    EXPECT_EQ(view.at("owedLeads"), 2);
    EXPECT_NE(std::string(view.at("lastFailure").as_string()).find("535"), std::string::npos);

    // Still wrong: still owed, once each, and not told again by either runner.
    pass(11, Runner::app);
    // The second refused pass leaves 2 owed and not 4: a lead already waiting is not queued again.
    // The notices stay at 2 too, since the leads are no longer new and the failure has been told.
    EXPECT_EQ(outbox.state().owed.size(), 2u);
    EXPECT_EQ(noticeTitles(sink).size(), 2u);

    saveServer(password);
    lines = pass(11, Runner::app);
    // The owed leads are part of the count, not added to it: 2 leads in the mail, and both were
    // owed.
    EXPECT_TRUE(has(lines, "instant email: monitor=Designers leads=2 owed=2 ok=true"));
    ASSERT_EQ(smtp.messages().size(), 1u);
    const auto read = readMime(smtp.messages()[0], home.base() / "mime");
    const std::string text(read.at("parts").at(0).at("text").as_string());
    EXPECT_NE(text.find("@alice"), std::string::npos) << text;
    EXPECT_NE(text.find("@bob"), std::string::npos) << text;
    owed = outbox.state();
    EXPECT_TRUE(owed.owed.empty());
    // A send that succeeds clears the failure, so the reason shown to the user does not outlive
    // it.
    EXPECT_FALSE(owed.lastFailure);
    // The run of failures is over: the next failure is told again.
    EXPECT_FALSE(owed.failureNoticedAt);
    EXPECT_EQ(noticeTitles(sink).size(), 2u);

    // Nothing owed any more: the next passes send nothing.
    pass(11, Runner::commandLine);
    pass(11, Runner::app);
    EXPECT_EQ(smtp.messages().size(), 1u);
}

// The runner's service, run with only what systemd gives a user unit (HOME, a plain PATH) and
// the unit's own Environment= lines, mails through the installer's server: its support folder
// holds the server, and the authority the installer's shell named reaches the STARTTLS check.
// The test doubles' own settings (the fake Grok's, the peer's) stand for the world outside.
TEST_F(FireDueMail, TheInstalledRunnersServiceMailsThroughTheInstallersServer) {
    saveServer(password);
    addMonitor(MonitorEmailDelivery::instant);
    // The install command talks to a systemctl that only records, so it writes its units without
    // loading them on the machine.
    const auto installer = withRecordingSystemctl(home, program());
    Subprocess::Options install;
    install.executable = QUARRYCTL_PATH;
    install.arguments = {"monitor",
                         "launchd",
                         "install",
                         "--launch-agents-dir",
                         (home.base() / "units").string(),
                         "--qry-path",
                         QUARRYCTL_PATH};
    install.environment = childEnvironment(installer);
    const auto installed = Subprocess::run(install);
    ASSERT_TRUE(installed.succeeded()) << installed.standardError;

    std::vector<std::string> command;
    // Starts with the two variables named above; the unit's own lines are assigned over them, so a
    // PATH in the unit wins.
    QuarryEnvironment::Variables unit{{"HOME", home.home().string()}, {"PATH", "/usr/bin:/bin"}};
    for (const auto& line :
         fileLines(home.base() / "units" / "com.quarry.monitor-runner.service")) {
        // The offsets skip the keys themselves: "ExecStart=" is 10 characters long and
        // "Environment=" is 12.
        if (line.starts_with("ExecStart=")) command = unitWords(line.substr(10));
        if (line.starts_with("Environment=")) {
            const auto words = unitWords(line.substr(12));
            // Each such line is expected to hold one quoted assignment. A second word on it would
            // be lost by the code below, so it fails here.
            ASSERT_EQ(words.size(), 1u) << line;
            // Splits at the first equals sign, so a value may hold more of them: A=b=c gives A the
            // value b=c.
            const auto equals = words[0].find('=');
            unit[words[0].substr(0, equals)] = words[0].substr(equals + 1);
        }
        EXPECT_EQ(line.find(password), std::string::npos) << line;
    }
    // Checked before the test's own variables are added, so the value can only have come from the
    // unit file.
    EXPECT_EQ(unit["QUARRY_SMTP_CA_FILE"], smtp.authorityFile().string());
    for (const auto& [name, value] : fake.variables()) unit[name] = value;
    unit.insert(peer.variable());
    // The program and at least one argument; taking the first word and the rest further down
    // relies on this.
    ASSERT_GE(command.size(), 2u);
    EXPECT_EQ(command.front(), QUARRYCTL_PATH);

    // Clears away anything logged so far, so that the line looked for below comes from the
    // service's run.
    fs::remove(home.root() / "Logs" / "quarry.log");
    Subprocess::Options service;
    service.executable = command.front();
    // The words after the program are passed on as the unit gives them, so a wrong ExecStart line
    // fails here as it would under systemd.
    service.arguments.assign(command.begin() + 1, command.end());
    service.environment = std::map<std::string, std::string>(unit.begin(), unit.end());
    Subprocess::RunOptions limits;
    limits.timeout = std::chrono::seconds(120);
    const auto ran = Subprocess::run(service, limits);
    ASSERT_TRUE(ran.succeeded()) << ran.standardError;
    EXPECT_TRUE(has(logMessages(home.root(), "background"),
                    "instant email: monitor=Designers leads=2 ok=true"));
    EXPECT_EQ(smtp.messages().size(), 1u);
}

// A desktop where nothing of Quarry runs: a session bus of the test's own whose services (its
// XDG_DATA_DIRS) are the installed service files, started with the app's environment for this
// home, and a notification server on it that renders markup. The user has set up and allows
// notifications.
class NoticeRelayDesktop : public FireDueMail {
protected:
    // Skipping leaves this function early, with the bus, the server and the watcher still null.
    // The clean-up runs even so and has to cope with that.
    void SetUp() override {
        FireDueMail::SetUp();
        if (QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty())
            GTEST_SKIP() << "no dbus-daemon on this machine";
        ASSERT_TRUE(FileUserDefaults(FileUserDefaults::defaultPath(program()))
                        .set("quarry.notifications.authorization", std::string("authorized")));
        // Past the first-run screens.
        Subprocess::Options identity;
        identity.executable = QUARRYCTL_PATH;
        identity.arguments = {"identity", "set", "janedoe"};
        identity.environment = childEnvironment(program());
        ASSERT_TRUE(Subprocess::run(identity).succeeded());

        // The folder where a session bus looks for its services below an entry of XDG_DATA_DIRS,
        // which is set to match further down.
        const fs::path services = home.base() / "share" / "dbus-1" / "services";
        writeServiceFile(services, "com.quarry.Quarry");
        writeServiceFile(services, "com.quarry.Quarry.Notices");
        // The bus is started with these variables and hands them to the programs it starts. The
        // dump path among them lets the test read what the app's window shows.
        desktop = headless(program()
                               .with("QT_QPA_PLATFORM", "offscreen")
                               .with("QUARRY_UI_DUMP", dump.string())
                               .with("QUARRY_SKIP_TERMS", "")
                               .with("XCTestBundlePath", "")
                               .with("XDG_DATA_DIRS", (home.base() / "share").string()));
        // With this variable left in, notices would go to its file as in the tests above, and the
        // server would see none.
        desktop.erase("QUARRY_NOTIFICATION_SINK");
        bus = std::make_unique<PrivateSessionBus>(desktop);
        ASSERT_FALSE(bus->address.isEmpty());
        // The address exists only once the bus runs, so it is added afterwards, for the programs
        // that the test itself starts.
        desktop["DBUS_SESSION_BUS_ADDRESS"] = bus->address.toStdString();
        server = std::make_unique<FakeNotificationServer>(bus->address);
        ASSERT_TRUE(server->registered);
        // Announcing body-markup obliges the sender to escape names in the body, and announcing
        // actions lets it offer Open. Both are set before a notice is posted.
        server->advertise({"actions", "body", "body-markup"});
        // A named connection of its own, used to ask the bus who is running without going through
        // the server's.
        watcher = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(bus->address, QStringLiteral("notice-watcher")));
        ASSERT_TRUE(watcher->isConnected());
    }

    void TearDown() override {
        // Null after a skipped or failed set-up, when there is nothing to end.
        if (watcher) {
            // The bus's children are ended here and reaped by the bus.
            for (const auto& name : {app, relay}) {
                // The reply is invalid when no process holds the name, and then no signal is sent.
                const auto pid = watcher->interface()->servicePid(name);
                if (pid.isValid()) ::kill(static_cast<pid_t>(pid.value()), SIGTERM);
            }
            // Waits until both names are free while the bus is still up, as only the bus can tell.
            EXPECT_TRUE(waitUntil([&] { return !registered(app) && !registered(relay); },
                                  std::chrono::seconds(30)));
            // The test's handle is dropped before the named connection is closed; the server and
            // then the bus follow, so that nothing is left on a bus that has gone.
            watcher.reset();
            QDBusConnection::disconnectFromBus(QStringLiteral("notice-watcher"));
        }
        server.reset();
        bus.reset();
    }

    // Asks only whether the name has an owner, which does not make the bus start the service.
    bool registered(const QString& name) const {
        return watcher->interface()->isServiceRegistered(name).value();
    }

    // Opens the one notice on the server, after whoever posted it has ended, and waits for the
    // started app to show `shown` (the item's name, and its text).
    void openAndExpect(const std::string& item, const std::string& text) {
        const auto notices = server->notices();
        ASSERT_EQ(notices.size(), 1u);
        // The relay must be holding the notice and the app must not be running; otherwise the
        // app's appearance below would not show that opening the notice started it.
        ASSERT_TRUE(registered(relay));
        ASSERT_FALSE(registered(app));
        // "default" is the action a desktop reports when the notice itself is clicked, as opposed
        // to one of its buttons.
        server->invoke(notices[0].id, "default");
        ASSERT_TRUE(waitUntil([&] { return registered(app); }, std::chrono::seconds(60)))
            << "opening the notice did not start the app";
        EXPECT_TRUE(waitUntil(
            [&] {
                // Reads the dump afresh on each turn. The item may not be there yet while the
                // window is coming up, so its absence means waiting and not failing.
                const auto shown = shownText(dump, item);
                return shown && shown->find(text) != std::string::npos;
            },
            std::chrono::seconds(60)))
            << "the window never showed " << text << " in " << item;
    }

    const fs::path dump = home.base() / "dump.json";
    const QString app = QString::fromLatin1(ApplicationService::serviceName);
    const QString relay = QString::fromLatin1(NoticeRelay::serviceName);
    std::map<std::string, std::string> desktop;
    std::unique_ptr<PrivateSessionBus> bus;
    std::unique_ptr<FakeNotificationServer> server;
    std::unique_ptr<QDBusConnection> watcher;
};

// Takes the desktop fixture with the runner as parameter; the notice must come out the same
// whichever program posted it.
class NoticeRelayRunners : public NoticeRelayDesktop,
                           public ::testing::WithParamInterface<FireDueMail::Runner> {};

// A scheduled pass's notice, of the app's windowless pass or of the command line's, reaches the
// server escaped, with its icon and its Open action; once the pass has ended, opening the notice
// starts the app, which shows the new lead in its monitor's feed (a new post is a lead of the
// inbox once starred).
TEST_P(NoticeRelayRunners, ANoticeOfAScheduledPassOpensItsLeadAfterThePassHasEnded) {
    // Kept because the feed row looked for at the end is named after the post.
    const std::string postId = freshPostId(600);
    boost::json::object post{{"handle", "@alice"},
                             {"accountId", "111"},
                             {"text", "looking for a designer for our app"},
                             {"url", "https://x.com/alice/status/" + postId}};
    // Replaces the two-post answer of the base fixture with a single post, so exactly one notice
    // for one lead is expected.
    peer.set("ACP_PEER_ANSWERS",
             boost::json::serialize(boost::json::array{
                 boost::json::serialize(
                     boost::json::object{{"posts", boost::json::array{post}}, {"sampled", 1}})
                     .c_str()}));
    // E-mail is off, so nothing but the notice is sent. The name holds an ampersand and angle
    // brackets to show where it is escaped and where it is not.
    addMonitor(MonitorEmailDelivery::off, "R&D <Design> hires");

    Subprocess::Options windowless;
    windowless.executable = QUARRY_APP_PATH;
    windowless.arguments = {"--fire-due"};
    if (GetParam() == Runner::commandLine) {
        windowless.executable = QUARRYCTL_PATH;
        windowless.arguments = {"monitor", "schedule", "fire-due"};
    }
    // The desktop's variables and not program()'s, as these have the bus address and no sink.
    windowless.environment = desktop;
    Subprocess::RunOptions limits;
    limits.timeout = std::chrono::seconds(120);
    // Run beside this thread, whose event loop the server answers on.
    auto running =
        std::async(std::launch::async, [&] { return Subprocess::run(windowless, limits); });
    // Waits by running the event loop, since a plain get would block the thread the server answers
    // on. The 150 seconds exceed the child's own limit of 120, so a hanging pass is ended by that
    // limit first.
    ASSERT_TRUE(waitUntil(
        [&] { return running.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
        std::chrono::seconds(150)));
    const auto ran = running.get();
    ASSERT_TRUE(ran.succeeded()) << ran.standardError;
    EXPECT_TRUE(has(logMessages(home.root(), "background"),
                    "fire-due done: fired=1 notified=1 failures=0"));

    const auto notices = server->notices();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].summary, "1 new lead on X");
    // Escaped for a server that renders markup: & becomes &amp; and < becomes &lt;.
    EXPECT_EQ(notices[0].body, "R&amp;D &lt;Design&gt; hires caught someone worth replying to.");
    EXPECT_EQ(notices[0].appIcon, "quarry");
    // Actions come as pairs of key and label, so these are two actions, default and open, both
    // labelled Open.
    EXPECT_EQ(notices[0].actions, (QStringList{"default", "Open", "open", "Open"}));
    EXPECT_EQ(notices[0].hints.value("desktop-entry").toString(), "com.quarry.Quarry");

    openAndExpect("monitors.row." + postId + ".name", "@alice");
    // In the app's window the same name stands unescaped, so the escaping belongs to the notice
    // and is not stored with the monitor.
    EXPECT_EQ(shownText(dump, "monitors.title"), "R&D <Design> hires");
}

INSTANTIATE_TEST_SUITE_P(Runners, NoticeRelayRunners,
                         ::testing::Values(FireDueMail::Runner::app,
                                           FireDueMail::Runner::commandLine));

// The app's own notice (after a run started from its window) goes the same way: once the app
// has quit, opening it starts the app again at the lead.
TEST_F(NoticeRelayDesktop, ANoticeOfTheAppOpensItsLeadAfterTheAppHasQuit) {
    {
        // The monitor and its lead are stored before any notice is posted, and the store is closed
        // with this block, ahead of the app's start.
        LeadStore store(home.root(), LeadStore::PreRewriteHook{});
        savedMonitor(store, "m1", "Design");
        seedLead(store, "m1", {"1001", "ana", "who makes widgets?", 5000}, 6000);
    }
    {
        // The app's notifier over its centre, as the app composes them; gone with the app.
        auto center = std::make_shared<SystemNotificationCenter>(
            std::make_shared<MemoryUserDefaults>(),
            QuarryEnvironment({{"DBUS_SESSION_BUS_ADDRESS", bus->address.toStdString()}}));
        // Set before the notice is added, because the notice has to stay openable once this centre
        // is gone.
        center->handOpenableNoticesToRelay();
        // Declared ahead of the thread that writes to it, so it outlives that thread.
        std::optional<std::string> refused;
        // Posted from a second thread because the call waits on the server, which answers from
        // this thread's event loop.
        std::jthread post([&] {
            auto request = LeadNotifier::request(1, "R&D <Design>", "m1");
            // These two ids are what the restarted app has to go by to find the lead.
            request.monitorId = "m1";
            request.leadId = "1001";
            refused = center->add(request);
        });
        ASSERT_TRUE(
            waitUntil([&] { return server->notices().size() == 1; }, std::chrono::seconds(60)));
        // Joined before the result is read; until then the other thread may still be writing it.
        post.join();
        ASSERT_FALSE(refused) << *refused;
    }
    EXPECT_EQ(server->notices()[0].body, "R&amp;D &lt;Design&gt; just caught someone worth "
                                         "replying to.");
    // The seeded lead's handle must show in the inbox detail, so the app has opened that lead and
    // not merely started.
    openAndExpect("inbox.detail.name", "ana");
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry::testing
