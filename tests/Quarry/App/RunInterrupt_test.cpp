#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <boost/json.hpp>

#include "QuarryCore/JSON/JSONParser.h"
#include "QuarryEngine/Platform/Files.h"
#include "QuarryEngine/Platform/Subprocess.h"
#include "tests/Quarry/support/AppProcess.h"
#include "tests/Quarry/support/InterruptedRun.h"
#include "tests/support/FakeGrok.h"
#include "tests/support/HelperProcess.h"
#include "tests/support/PeerSettings.h"
#include "tests/support/TemporaryHome.h"

namespace quarry::testing {
namespace {
namespace QUARRY_UNIT {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The first shown item named `name` in the UI dump.
std::optional<boost::json::object> itemOf(const fs::path& dump, const std::string& name) {
    const auto read = Files::read(dump);
    if (!read.ok()) return std::nullopt;
    boost::json::error_code error;
    boost::json::parse_options options;
    options.max_depth = json::maxParseDepth;
    const auto value = boost::json::parse(read.bytes, error, {}, options);
    if (error) return std::nullopt;
    std::optional<boost::json::object> found;
    std::function<void(const boost::json::value&)> visit = [&](const boost::json::value& node) {
        if (found || !node.is_object()) return;
        const auto& object = node.as_object();
        if (const auto* n = object.if_contains("objectName"); n && *n == name.c_str()) {
            found = object;
            return;
        }
        if (const auto* items = object.if_contains("items"))
            for (const auto& item : items->as_array()) visit(item);
    };
    for (const auto& window : value.at("windows").as_array()) visit(window);
    return found;
}

// What the item named `name` shows once it shows `want` (or, with `ending`, ends with it),
// within a minute; else what it showed last.
std::string waitForText(const fs::path& dump, const std::string& name, const std::string& want,
                        bool ending = false) {
    std::string shown;
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (std::chrono::steady_clock::now() < deadline) {
        if (const auto item = itemOf(dump, name))
            if (const auto* text = item->if_contains("text"); text && text->is_string())
                shown = std::string(text->as_string());
        if (shown == want || (ending && shown.ends_with(want))) break;
        std::this_thread::sleep_for(50ms);
    }
    return shown;
}

// The middle of the first shown item named `name` in the UI dump, in window pixels.
std::optional<std::pair<int, int>> centerOf(const fs::path& dump, const std::string& name) {
    const auto read = Files::read(dump);
    if (!read.ok()) return std::nullopt;
    boost::json::error_code error;
    boost::json::parse_options options;
    options.max_depth = json::maxParseDepth;
    const auto value = boost::json::parse(read.bytes, error, {}, options);
    if (error) return std::nullopt;
    std::optional<std::pair<int, int>> found;
    std::function<void(const boost::json::value&)> visit = [&](const boost::json::value& node) {
        if (found || !node.is_object()) return;
        const auto& object = node.as_object();
        if (const auto* n = object.if_contains("objectName"); n && *n == name.c_str()) {
            const auto number = [&](const char* key) { return object.at(key).to_number<double>(); };
            found = std::pair{static_cast<int>(number("x") + number("width") / 2),
                              static_cast<int>(number("y") + number("height") / 2)};
            return;
        }
        if (const auto* items = object.if_contains("items"))
            for (const auto& item : items->as_array()) visit(item);
    };
    for (const auto& window : value.at("windows").as_array()) visit(window);
    return found;
}

std::optional<std::pair<int, int>> waitForItem(const fs::path& dump, const std::string& name) {
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (std::chrono::steady_clock::now() < deadline) {
        if (auto at = centerOf(dump, name)) return at;
        std::this_thread::sleep_for(50ms);
    }
    return std::nullopt;
}

// A display of its own, on a number the X server picks among the free ones, so that real clicks
// reach this test's window only.
class VirtualDisplay {
public:
    static std::optional<VirtualDisplay> start() {
        Subprocess::Options options;
        options.executable = "Xvfb";
        options.arguments = {"-displayfd", "1", "-screen", "0", "1400x900x24", "-nolisten", "tcp"};
        auto spawned = Subprocess::spawn(options);
        if (!spawned.ok()) return std::nullopt;
        auto server = std::move(spawned.value());
        // The number is written once the server accepts connections.
        const std::string number = readLine(server.standardOutput(), 20s);
        if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos)
            return std::nullopt;
        return VirtualDisplay(std::move(server), ":" + number);
    }

    const std::string& name() const { return name_; }

    // xdotool with `words` on this display; true when it succeeded.
    bool xdotool(const std::vector<std::string>& words, std::string* out = nullptr) const {
        Subprocess::Options options;
        options.executable = "xdotool";
        options.arguments = words;
        auto environment = Subprocess::currentEnvironment();
        environment["DISPLAY"] = name_;
        options.environment = environment;
        Subprocess::RunOptions run;
        run.timeout = 20s;
        auto result = Subprocess::run(options, run);
        if (out) *out = result.standardOutput;
        return result.succeeded();
    }

    // A real click in the middle of the item the dump names.
    bool click(const fs::path& dump, const std::string& item) const {
        const auto at = waitForItem(dump, item);
        std::string window;
        if (!at || !xdotool({"search", "--onlyvisible", "--name", "^Quarry$"}, &window))
            return false;
        window = window.substr(0, window.find('\n'));
        return xdotool({"mousemove", "--window", window, std::to_string(at->first),
                        std::to_string(at->second), "click", "1"});
    }

private:
    VirtualDisplay(Subprocess server, std::string name)
        : server_(std::move(server)), name_(std::move(name)) {}
    Subprocess server_;
    std::string name_;
};

// A home with one monitor whose Grok agent never ends its turn, signed in past every gate.
class AppRunInterrupt : public ::testing::Test {
protected:
    void SetUp() override {
        FakeGrok::install(home.home() / ".local" / "bin");
        peer.set("ACP_PEER_SCENARIO", "hang-turn");
        peer.set("ACP_PEER_LOG", peerLog().string());
        ASSERT_TRUE(quarryctl({"identity", "set", "janedoe"}));
        ASSERT_TRUE(quarryctl(
            {"monitor", "create", "Designers", "hiring designers", "--operators", "designer"}));
    }

    // What the programs are given: this home, the fake's and the peer's files, and no judge or
    // reply service.
    QuarryEnvironment program() const {
        QuarryEnvironment::Variables variables = {
            {"QUARRY_JUDGE_ENDPOINT", ""},
            {"QUARRY_REPLY_ENDPOINT", ""},
            {"XDG_CONFIG_HOME", (home.base() / "config").string()}};
        for (const auto& [name, value] : fake.variables()) variables[name] = value;
        variables.insert(peer.variable());
        return home.programEnvironment(variables);
    }

    bool quarryctl(const std::vector<std::string>& words) const {
        Subprocess::Options options;
        options.executable = QUARRYCTL_PATH;
        options.arguments = words;
        options.environment = headless(program());
        Subprocess::RunOptions run;
        run.timeout = 60s;
        return Subprocess::run(options, run).succeeded();
    }

    // The window on `display`, with its run of every monitor started by a click and its agent
    // at work.
    std::optional<Subprocess> startRunningApp(const VirtualDisplay& display) {
        fs::remove(fake.log());
        fs::remove(peerLog());
        fs::remove(dump());
        Subprocess::Options options;
        options.executable = QUARRY_APP_PATH;
        auto environment = headless(program());
        environment["DISPLAY"] = display.name();
        environment["QT_QPA_PLATFORM"] = "xcb";
        environment["QUARRY_UI_DUMP"] = dump().string();
        environment["QUARRY_REDUCE_MOTION"] = "1";
        environment["QUARRY_SKIP_TERMS"] = "";
        environment["XCTestBundlePath"] = "";
        // The X11 platform's libraries, unloaded by the end, keep a few allocations that the
        // sanitizer build's leak check would report as the exit status; the app's own leaks are
        // checked on the offscreen platform by the other app tests.
        environment["ASAN_OPTIONS"] = environment["ASAN_OPTIONS"] + ":detect_leaks=0";
        options.environment = environment;
        options.inheritStandardError = true;
        auto spawned = Subprocess::spawn(options);
        if (!spawned.ok()) return std::nullopt;
        Subprocess app = std::move(spawned.value());
        if (!waitForItem(dump(), "monitors.sidebar.monitor-designers")) return std::nullopt;
        if (!display.click(dump(), "monitors.run") || !waitForAgent(fake)) return std::nullopt;
        return app;
    }

    // What must hold once the app has ended in the middle of the run.
    void expectStoppedAndCancelled(pid_t app) {
        for (const auto pid : grokProcesses(fake, peerLog())) EXPECT_TRUE(processGone(pid)) << pid;
        // Nothing is left in the app's own process group either.
        EXPECT_EQ(groupMembers(app), std::vector<std::string>{});
        const auto run = latestRun(home.root(), "monitor-designers");
        ASSERT_TRUE(run);
        EXPECT_EQ(run->status, MonitorRunStatus::failed);
        EXPECT_TRUE(run->finishedAt);
        ASSERT_EQ(run->errors.size(), 1u);
        EXPECT_EQ(run->errors[0].code, "RUN_CANCELLED");
        EXPECT_EQ(run->errors[0].message, "Run cancelled.");
        EXPECT_TRUE(noRunLockHeld(home.root()));
    }

    fs::path dump() const { return home.base() / "dump.json"; }
    fs::path peerLog() const { return home.base() / "peer.jsonl"; }

    TemporaryHome home;
    FakeGrok fake{home.base() / "fake"};
    PeerSettings peer{home.base() / "peer-settings.json"};
};

// SIGTERM (as systemd stops the app), SIGINT and SIGHUP to the window while a run's agent
// lingers: the app leaves with 128 plus the signal, its agents gone and the run stored failed,
// finished and cancelled.
TEST_F(AppRunInterrupt, ASignalMidRunStopsTheAgentsAndStoresTheRunCancelled) {
    auto display = VirtualDisplay::start();
    ASSERT_TRUE(display);
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(signal);
        auto app = startRunningApp(*display);
        ASSERT_TRUE(app) << "the run did not start";
        ::kill(app->pid(), signal);
        const auto exit = app->wait(std::chrono::steady_clock::now() + 60s);
        ASSERT_TRUE(exit) << "the app did not end";
        EXPECT_EQ(exit->exitCode, 128 + signal);
        expectStoppedAndCancelled(app->pid());
    }
}

// Quit from the menu in the middle of a run ends it the same way, with status 0.
TEST_F(AppRunInterrupt, QuitMidRunStopsTheAgentsAndStoresTheRunCancelled) {
    auto display = VirtualDisplay::start();
    ASSERT_TRUE(display);
    auto app = startRunningApp(*display);
    ASSERT_TRUE(app) << "the run did not start";
    ASSERT_TRUE(display->click(dump(), "menuBar.menu.quarry"));
    ASSERT_TRUE(display->click(dump(), "menu.quit"));
    const auto exit = app->wait(std::chrono::steady_clock::now() + 60s);
    ASSERT_TRUE(exit) << "the app did not end";
    EXPECT_EQ(exit->exitCode, 0);
    expectStoppedAndCancelled(app->pid());
}

// The run button is the run's Stop while it runs: a click ends the run as a signal would, the
// agents gone and the run stored cancelled, while the window stays open, says that the run was
// stopped and offers Retry.
TEST_F(AppRunInterrupt, StopMidRunStopsTheAgentsAndTheWindowStaysOpen) {
    auto display = VirtualDisplay::start();
    ASSERT_TRUE(display);
    auto app = startRunningApp(*display);
    ASSERT_TRUE(app) << "the run did not start";
    ASSERT_TRUE(display->click(dump(), "monitors.run"));
    EXPECT_EQ(waitForText(dump(), "monitors.runError.message",
                          "You stopped the run. Nothing after that point was searched or judged."),
              "You stopped the run. Nothing after that point was searched or judged.");
    EXPECT_TRUE(waitForItem(dump(), "monitors.runError.retry"));
    EXPECT_TRUE(waitForText(dump(), "monitors.sidebar.monitor-designers.subtitle",
                            " \u00b7 last run stopped", true)
                    .ends_with(" \u00b7 last run stopped"));
    for (const auto pid : grokProcesses(fake, peerLog())) EXPECT_TRUE(processGone(pid)) << pid;
    const auto run = latestRun(home.root(), "monitor-designers");
    ASSERT_TRUE(run);
    EXPECT_EQ(run->status, MonitorRunStatus::failed);
    ASSERT_EQ(run->errors.size(), 1u);
    EXPECT_EQ(run->errors[0].code, "RUN_CANCELLED");
    EXPECT_TRUE(noRunLockHeld(home.root()));
    EXPECT_FALSE(processGone(app->pid()));
    ::kill(app->pid(), SIGTERM);
    EXPECT_TRUE(app->wait(std::chrono::steady_clock::now() + 60s));
}

// A run from the window is held to the overall limit of the support folder's settings: an agent
// that never ends its turn is stopped at the limit and the window says so.
TEST_F(AppRunInterrupt, TheRunsOverallLimitEndsAHungRunFromTheWindow) {
    fs::create_directories(home.root() / "Settings");
    ASSERT_TRUE(Files::writeAtomically(home.root() / "Settings" / "monitor-run.json",
                                       R"({"runTimeoutSeconds": 3})")
                    .ok());
    auto display = VirtualDisplay::start();
    ASSERT_TRUE(display);
    auto app = startRunningApp(*display);
    ASSERT_TRUE(app) << "the run did not start";
    const std::string said = "The run took longer than its limit of 3 seconds and was stopped.";
    EXPECT_EQ(waitForText(dump(), "monitors.runError.message", said), said);
    EXPECT_TRUE(waitForItem(dump(), "monitors.runError.retry"));
    const auto run = latestRun(home.root(), "monitor-designers");
    ASSERT_TRUE(run);
    ASSERT_EQ(run->errors.size(), 1u);
    EXPECT_EQ(run->errors[0].code, "RUN_TIMEOUT");
    for (const auto pid : grokProcesses(fake, peerLog())) EXPECT_TRUE(processGone(pid)) << pid;
    ::kill(app->pid(), SIGTERM);
    EXPECT_TRUE(app->wait(std::chrono::steady_clock::now() + 60s));
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry::testing
