#include "QuarryEngine/Backend/GrokService.h"
#include "QuarryEngine/Platform/CommandLineNotificationCenter.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include "QuarryEngine/Delivery/LeadDelivery.h"
#include "QuarryEngine/Platform/FileUserDefaults.h"
#include "QuarryEngine/Platform/QYLog.h"
#include "tests/QuarryEngine/Backend/BackendFixture.h"
#include "tests/support/NotificationDesktop.h"
#include "tests/support/TemporaryHome.h"

namespace quarry::testing {
namespace {
namespace QUARRY_UNIT {

namespace fs = std::filesystem;
namespace json = boost::json;

bool desktopToolsInstalled() {
    return fs::exists("/usr/bin/dbus-daemon") && fs::exists("/usr/bin/python3");
}

// [signature, value] as the server logs an argument.
json::value typed(const char* signature, json::value value) {
    return json::array{signature, std::move(value)};
}

json::value texts(std::initializer_list<const char*> items) {
    json::array out;
    for (const auto* item : items) out.emplace_back(item);
    return typed("as", std::move(out));
}

// A user who allows notices, a private session bus, and the command line's centre on it.
class CommandLineNotices : public ::testing::Test {
protected:
    void SetUp() override {
        if (!desktopToolsInstalled()) GTEST_SKIP() << "no dbus-daemon or python3";
        ASSERT_TRUE(defaults.set("quarry.notifications.authorization", std::string("authorized")));
        desktop.emplace(home.base());
        ASSERT_FALSE(desktop->address.empty()) << "no session bus could be started";
    }

    QuarryEnvironment onTheBus() const {
        return QuarryEnvironment({{"DBUS_SESSION_BUS_ADDRESS", desktop->address}});
    }

    std::vector<json::value> callsOf(const std::string& method) const {
        std::vector<json::value> out;
        for (auto& call : desktop->calls())
            if (call.at("method") == method.c_str()) out.push_back(call.at("args"));
        return out;
    }

    TemporaryHome home;
    FileUserDefaults defaults{home.base() / "defaults.json"};
    std::optional<NotificationDesktop> desktop;
};

// The Notify call carries the app's name, icon, hints and actions, each with the D-Bus type
// notification servers read it as, and the texts escaped only for a server that renders
// markup; the server is asked what it renders once per pass.
TEST_F(CommandLineNotices, NotifyCarriesTheTextsIconHintsAndActions) {
    const std::string title = "R&D <Design> \"hires\"";
    const std::string body = "it's\nhere\x01 and \xff";
    for (const bool markup : {true, false}) {
        SCOPED_TRACE(markup);
        desktop->forgetCalls();
        ASSERT_TRUE(desktop->serve(
            {"--capabilities", markup ? "actions,body,body-markup" : "actions,body"}));
        CommandLineNotificationCenter center(defaults, onTheBus());
        EXPECT_EQ(center.authorizationStatus(), NotificationAuthorization::authorized);
        // No relay on this bus: a notice with actions is shown here, its actions with it.
        EXPECT_EQ(center.add({"n1", title, body, {{"default", "Open"}, {"open", "Open"}}}),
                  std::nullopt);
        EXPECT_EQ(center.add({"n2", "second", "two"}), std::nullopt);

        EXPECT_EQ(callsOf("GetCapabilities").size(), 1u);
        const auto notices = callsOf("Notify");
        ASSERT_EQ(notices.size(), 2u);
        const json::object hints{{"desktop-entry", typed("s", "com.quarry.Quarry")},
                                 {"urgency", typed("y", 1)},
                                 {"category", typed("s", "im.received")}};
        const json::array expected{
            typed("s", "Quarry"), typed("u", 0), typed("s", "quarry"),
            typed("s", markup ? "R&amp;D &lt;Design&gt; &quot;hires&quot;" : title.c_str()),
            // A control character becomes a space and a byte that is not UTF-8 a U+FFFD.
            typed("s",
                  markup ? "it&#39;s\nhere  and \xef\xbf\xbd" : "it's\nhere  and \xef\xbf\xbd"),
            texts({"default", "Open", "open", "Open"}), typed("a{sv}", hints), typed("i", -1)};
        EXPECT_EQ(notices[0], expected);
        EXPECT_EQ(notices[1].at(5), texts({}));
        desktop->stopServers();
    }
}

// A notice that opens something goes to the app's relay as written (the relay escapes for its
// server), and the relay's answer is the centre's: empty when shown, else why not.
TEST_F(CommandLineNotices, ANoticeThatOpensSomethingGoesToTheRelay) {
    NotificationRequest opening{"n1",
                                "1 new lead on X",
                                "R&D <Design> caught someone.",
                                {{"default", "Open"}, {"open", "Open"}},
                                "monitor:m1",
                                "m1",
                                "1001"};
    for (const std::string answer : {"", "the notification server refused it"}) {
        SCOPED_TRACE(answer);
        desktop->forgetCalls();
        ASSERT_TRUE(desktop->serve({"--capabilities", "actions,body,body-markup"}));
        ASSERT_TRUE(desktop->serve({"--no-server", "--relay", answer}));
        CommandLineNotificationCenter center(defaults, onTheBus());
        EXPECT_EQ(center.add(opening),
                  answer.empty() ? std::nullopt : std::optional<std::string>(answer));
        const auto posted = callsOf("Post");
        ASSERT_EQ(posted.size(), 1u);
        EXPECT_EQ(posted[0],
                  (json::array{typed("s", "n1"), typed("s", "1 new lead on X"),
                               typed("s", "R&D <Design> caught someone."),
                               texts({"default", "Open", "open", "Open"}), typed("s", "monitor:m1"),
                               typed("s", "m1"), typed("s", "1001")}));
        EXPECT_TRUE(callsOf("Notify").empty());
        // A notice without actions opens nothing: the server shows it.
        EXPECT_EQ(center.add({"n2", "Lead e-mail is failing", "why"}), std::nullopt);
        EXPECT_EQ(callsOf("Post").size(), 1u);
        EXPECT_EQ(callsOf("Notify").size(), 1u);
        desktop->stopServers();
    }
}

// Where a session keeps its bus when no variable names it: the runtime folder's "bus" socket.
TEST_F(CommandLineNotices, WithoutTheVariableTheRuntimeFoldersBusIsUsed) {
    const fs::path runtime = home.base() / "run user";
    fs::create_directories(runtime);
    // A D-Bus address writes the folder's space escaped.
    fs::create_directories(home.base() / "there");
    NotificationDesktop there(home.base() / "there",
                              "unix:path=" + (home.base() / "run%20user" / "bus").string());
    ASSERT_FALSE(there.address.empty());
    ASSERT_TRUE(there.serve({}));
    CommandLineNotificationCenter center(
        defaults, QuarryEnvironment({{"XDG_RUNTIME_DIR", runtime.string()}}));
    EXPECT_EQ(center.add({"n1", "title", "body"}), std::nullopt);
    EXPECT_EQ(there.calls().size(), 2u) << "GetCapabilities and Notify";
}

// Each way a notice fails comes back as its reason, in a line, and nothing waits past its time.
TEST_F(CommandLineNotices, EachFailureIsItsReason) {
    // A folder without a bus socket, and a socket nobody listens on.
    const fs::path runtime = home.base() / "runtime";
    fs::create_directories(runtime);
    const fs::path dead = home.base() / "dead.socket";
    {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un where{};
        where.sun_family = AF_UNIX;
        std::snprintf(where.sun_path, sizeof where.sun_path, "%s", dead.c_str());
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&where), sizeof where), 0);
        ::close(fd);
    }
    struct Case {
        std::string name;
        QuarryEnvironment environment;
        std::vector<std::string> server;
        std::string reason;
    };
    const std::vector<Case> cases{
        {"no bus named", QuarryEnvironment({{"PATH", "/usr/bin:/bin"}}), {}, "no session bus"},
        {"a runtime folder without a bus",
         QuarryEnvironment({{"XDG_RUNTIME_DIR", runtime.string()}}),
         {},
         "no session bus"},
        {"a socket nobody listens on",
         QuarryEnvironment({{"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + dead.string()}}),
         {},
         "the session bus could not be reached: Connection refused"},
        {"a bus without a notification server", onTheBus(), {}, ""},
        {"a server that refuses",
         onTheBus(),
         {"--refuse", "org.freedesktop.Notifications.Error.Full:too many notices"},
         "org.freedesktop.Notifications.Error.Full: too many notices"},
        {"a server that never answers",
         onTheBus(),
         {"--hang"},
         "the notification server did not answer"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.server.empty()) {
            ASSERT_TRUE(desktop->serve(c.server));
        }
        CommandLineNotificationCenter center(defaults, c.environment);
        const auto started = std::chrono::steady_clock::now();
        const auto refused = center.add({"n1", "title", "body"});
        ASSERT_TRUE(refused);
        if (c.reason.empty()) {
            EXPECT_TRUE(refused->starts_with("org.freedesktop.DBus.Error.ServiceUnknown: "))
                << *refused;
        } else {
            EXPECT_EQ(*refused, c.reason);
        }
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(15));
        desktop->stopServers();
    }
}

// A pass counts the notices that reached the user: one that could not be posted is logged with
// its reason and counted as not delivered, in the pass's message and its summary line.
TEST_F(CommandLineNotices, APassCountsTheNoticesItDelivered) {
    BackendFixture fixture;
    const auto backend = fixture.backend();
    for (const bool bus : {false, true}) {
        SCOPED_TRACE(bus);
        if (bus) {
            ASSERT_TRUE(desktop->serve({}));
        }
        const MonitorNotification notice{
            "monitor-notification:m1:100", "m1", "Design", 1, false, Timestamp::now()};
        const MonitorNotificationDecision decision{true, "m1", {"1001"}, std::nullopt, notice};
        MonitorScheduleResult result{};
        result.success = true;
        result.operation = MonitorScheduleAction::fireDue;
        ScheduledMonitorRun run{};
        run.monitorId = "m1";
        run.notification = decision;
        result.runs.push_back(run);
        result.notifications.push_back(decision);
        result.message = "fired 1 due monitor; 1 notification";

        CommandLineNotificationCenter center(
            defaults, bus ? onTheBus() : QuarryEnvironment({{"PATH", "/usr/bin:/bin"}}));
        ASSERT_TRUE(QYLog::shared().drain(std::chrono::seconds(10)));
        ::testing::internal::CaptureStderr();
        const auto outcome =
            LeadDelivery::deliver(result, backend, center, defaults,
                                  *backend.grok().grokHealthRecord(), Timestamp::now());
        EXPECT_TRUE(QYLog::shared().drain(std::chrono::seconds(10)));
        const std::string log = ::testing::internal::GetCapturedStderr();

        EXPECT_EQ(outcome.leadNotices, bus ? 1u : 0u);
        EXPECT_EQ(outcome.leadNoticesNotDelivered, bus ? 0u : 1u);
        EXPECT_EQ(result.message, bus ? "fired 1 due monitor; 1 notification"
                                      : "fired 1 due monitor; 0 notifications (1 not delivered)");
        EXPECT_EQ(LeadDelivery::summaryLine(result, outcome),
                  bus ? "fire-due done: fired=1 notified=1 failures=0"
                      : "fire-due done: fired=1 notified=0 failures=0");
        EXPECT_EQ(log.find("not delivered") != std::string::npos, !bus) << log;
        if (!bus) {
            EXPECT_NE(log.find("notification monitor-notification:m1:100 not delivered: no "
                               "session bus"),
                      std::string::npos)
                << log;
        } else {
            EXPECT_EQ(callsOf("Notify").size(), 1u);
        }
    }
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry::testing
