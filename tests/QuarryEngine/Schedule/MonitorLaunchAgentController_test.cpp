#include "QuarryEngine/Schedule/MonitorLaunchAgentController.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "QuarryCore/Platform/ProcessVariables.h"
#include "QuarryEngine/Platform/Files.h"
#include "QuarryEngine/Platform/QuarryPaths.h"
#include "QuarryEngine/Platform/Subprocess.h"
#include "QuarryEngine/Schedule/SystemdUserUnits.h"
#include "QuarryEngine/Support/LaunchAgentInspector.h"
#include "tests/support/HelperProcess.h"
#include "tests/support/SystemdVerify.h"
#include "tests/support/TemporaryHome.h"

namespace quarry {
namespace {
namespace QUARRY_UNIT {

namespace fs = std::filesystem;
using Action = MonitorLaunchAgentAction;
using Controller = MonitorLaunchAgentController;

std::string readText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void writeText(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

fs::path golden(const std::string& name) {
    return fs::path(QUARRY_SOURCE_DIR) / "tests" / "QuarryEngine" / "Schedule" / "golden" / name;
}

MonitorLaunchAgentRequest request(Action action) {
    return MonitorLaunchAgentRequest{
        action,       "",           3600,         std::nullopt, std::nullopt,
        std::nullopt, std::nullopt, "grok-build", false,        30};
}

// A fresh HOME and QUARRY_HOME, no XDG config folder, and PATH shims: a `launchctl` that logs
// any call (the controller must start none) and a `systemctl` that records each call and
// answers as a user manager with the timer enabled and active. The controller is handed that
// environment, with a CA file setting and a mail password as a pass's environment would have
// them; the shims stand first on this process's PATH too, so that a child started with the
// process's own variables would be caught as well.
class LaunchAgentTest : public ::testing::Test {
protected:
    void SetUp() override {
        const fs::path bin = home.base() / "bin";
        fs::create_directories(bin);
        writeText(bin / "launchctl", "#!/bin/sh\necho \"$0 $*\" >> " + callLog().string() + "\n");
        // An answer the test writes in <base>/answers/<verb> replaces the running manager's;
        // a file fail-<verb> makes that verb fail with its text.
        const std::string answers = (home.base() / "answers").string();
        writeText(
            bin / "systemctl",
            "#!/bin/sh\necho \"$*\" >> " + systemctlLog().string() + "\nanswers=" + answers +
                "\nif [ -f \"$answers/fail-$2\" ]; then cat \"$answers/fail-$2\" >&2; exit 1; fi\n"
                "if [ -f \"$answers/$2\" ]; then cat \"$answers/$2\"; exit 0; fi\n"
                "case \"$2\" in\n"
                "  is-enabled) echo enabled ;;\n"
                "  is-active) echo active ;;\n"
                "  show) printf 'Result=success\\n"
                "ExecMainStartTimestampMonotonic=5000000\\n' ;;\n"
                "esac\n");
        for (const char* tool : {"launchctl", "systemctl"})
            fs::permissions(bin / tool, fs::perms::owner_all);
        const char* path = quarry::ProcessVariables::find("PATH");
        const std::string shimmed = bin.string() + ":" + (path ? path : "/usr/bin:/bin");
        environment = home.environment()
                          .with("PATH", shimmed)
                          .with("QUARRY_SMTP_CA_FILE", "/etc/quarry/ca.pem")
                          .with("QUARRY_SMTP_PASSWORD", "never-in-a-unit");
        controller = Controller(environment);
    }
    void TearDown() override { EXPECT_FALSE(fs::exists(callLog())) << readText(callLog()); }

    fs::path callLog() const { return home.base() / "tool-calls.log"; }
    // The manager answers `verb` with `text` from now on (fails it, with `fails`).
    void answer(const std::string& verb, const std::string& text, bool fails = false) const {
        writeText(home.base() / "answers" / ((fails ? "fail-" : "") + verb), text);
    }
    fs::path systemctlLog() const { return home.base() / "systemctl-calls.log"; }
    // The systemctl calls since the last look.
    std::vector<std::string> systemctlCalls() const {
        std::vector<std::string> out;
        std::istringstream in(readText(systemctlLog()));
        for (std::string line; std::getline(in, line);) out.push_back(line);
        fs::remove(systemctlLog());
        return out;
    }
    fs::path unitFolder() const { return home.home() / ".config" / "systemd" / "user"; }
    // The service unit stands where the property list stood.
    fs::path plistPath() const { return unitFolder() / "com.quarry.monitor-runner.service"; }
    fs::path timerPath() const { return unitFolder() / "com.quarry.monitor-runner.timer"; }

    testing::TemporaryHome home;
    QuarryEnvironment environment;
    const std::string self = testing::selfExecutable();
    Controller controller{QuarryEnvironment()};
};

TEST(MonitorLaunchAgentText, LabelsAndStaggers) {
    const std::vector<std::pair<std::string, std::string>> labels = {
        {"", "com.quarry.monitor-runner"},
        {" \t\n ", "com.quarry.monitor-runner"},
        {"  com.example.Runner_2-b  ", "com.example.Runner_2-b"},
        {"two words!", "two-words-"},
        {"caf\u00e9", "caf-"},   // one scalar
        {"cafe\u0301", "cafe-"}, // e and a combining accent: two scalars
        {"a/b%c$d", "a-b-c-d"},
        {"\U0001F600x", "-x"},
    };
    for (const auto& [label, sanitized] : labels) {
        SCOPED_TRACE(label);
        EXPECT_EQ(Controller::sanitizedLabel(label), sanitized);
    }
    const double inf = std::numeric_limits<double>::infinity();
    const std::vector<std::pair<double, std::string>> staggers = {
        {30, "30"},      {-2, "-2"},        {4.0, "4"},          {2.5, "2.500"},
        {0.25, "0.250"}, {0.0005, "0.001"}, {86400, "86400"},    {1e20, "86400"},
        {inf, "86400"},  {-inf, "-86400"},  {std::nan(""), "0"},
    };
    for (const auto& [seconds, text] : staggers) {
        SCOPED_TRACE(seconds);
        EXPECT_EQ(Controller::formatSeconds(seconds), text);
    }
}

TEST(MonitorLaunchAgentText, TimerCalendarsKeepTheIntervalOnTheClock) {
    const std::vector<std::tuple<std::int64_t, std::string, std::int64_t>> cases{
        {0, "*:*:0/1", 1},         {30, "*:*:0/30", 7},   {60, "*:0/1", 15},
        {900, "*:0/15", 180},      {3599, "*:0/59", 180}, {3600, "hourly", 180},
        {6 * 3600, "0/6:00", 180}, {86400, "daily", 180}, {7 * 86400, "daily", 180}};
    for (const auto& [seconds, calendar, delay] : cases) {
        EXPECT_EQ(SystemdUserUnits::calendarFor(seconds), calendar) << seconds;
        EXPECT_EQ(SystemdUserUnits::randomizedDelayFor(seconds), delay) << seconds;
    }
}

TEST_F(LaunchAgentTest, SpecFromTheRequestAndItsFallbacks) {
    // The password is never carried, so without the other settings nothing is.
    const auto noHome = environment.without("QUARRY_HOME").without("QUARRY_SMTP_CA_FILE");
    auto r = request(Action::render);
    r.qryPath = "  \n";
    r.quarryHome = " ";
    r.launchAgentsDirectory = "\t";
    r.logDirectory = " ";
    for (auto [interval, expected] : std::vector<std::pair<std::int64_t, std::int64_t>>{
             {60, 60}, {0, 60}, {-5, 60}, {61, 61}}) {
        r.intervalSeconds = interval;
        EXPECT_EQ(Controller::spec(r, noHome).intervalSeconds, expected);
    }
    auto spec = Controller::spec(r, noHome);
    EXPECT_EQ(spec.label, "com.quarry.monitor-runner");
    EXPECT_EQ(spec.plistPath(), plistPath());
    EXPECT_EQ(spec.standardOutPath(),
              QuarryPaths::support(noHome) / "Logs" / "com.quarry.monitor-runner.out.log");
    EXPECT_TRUE(spec.environment.empty());
    // Without a path of its own the agent names this program as it was started.
    const std::string cmdline = readText("/proc/self/cmdline");
    EXPECT_EQ(spec.programArguments.front(), cmdline.substr(0, cmdline.find('\0')));
    EXPECT_EQ(
        std::vector<std::string>(spec.programArguments.begin() + 1, spec.programArguments.end()),
        (std::vector<std::string>{"monitor", "schedule", "fire-due", "--json", "--model",
                                  "grok-build", "--resume", "--stagger-seconds", "30"}));
    auto result = Controller(noHome).apply(r);
    EXPECT_EQ(result.plist->find("Environment="), std::string::npos);
    EXPECT_TRUE(result.status.environment.empty());

    const auto fromEnvironment = environment.with("QUARRY_HOME", "  /from/env  ");
    EXPECT_EQ(Controller::spec(r, fromEnvironment).environment,
              (std::map<std::string, std::string>{{"QUARRY_HOME", "/from/env"},
                                                  {"QUARRY_SMTP_CA_FILE", "/etc/quarry/ca.pem"}}));
    r.quarryHome = " /from/request ";
    r.fresh = true;
    r.staggerSeconds = 0.25;
    spec = Controller::spec(r, fromEnvironment);
    EXPECT_EQ(spec.environment,
              (std::map<std::string, std::string>{{"QUARRY_HOME", "/from/request"},
                                                  {"QUARRY_SMTP_CA_FILE", "/etc/quarry/ca.pem"}}));
    EXPECT_EQ(
        std::vector<std::string>(spec.programArguments.end() - 4, spec.programArguments.end()),
        (std::vector<std::string>{"--model", "grok-build", "--stagger-seconds", "0.250"}));
    EXPECT_FALSE(fs::exists(home.home() / "Library")) << "nothing was written";
}

// The two systemd units of one agent, byte for byte.
TEST_F(LaunchAgentTest, RenderedTextsMatchTheGoldenFiles) {
    auto r = request(Action::render);
    r.label = "com.example.runner";
    r.qryPath = "/opt/quarry/bin/quarryctl";
    r.quarryHome = "/srv/quarry 100%";
    r.launchAgentsDirectory = "/agents";
    r.logDirectory = "/var/log/quarry";
    r.model = "grok $HOME & <build>";
    r.intervalSeconds = 900;
    auto result = controller.apply(r);
    ASSERT_TRUE(result.success);
    EXPECT_EQ(result.message, "systemd user units rendered");
    EXPECT_FALSE(result.status.installed);
    EXPECT_EQ(result.status.plistPath, "/agents/com.example.runner.service");
    EXPECT_EQ(*result.plist, "# /agents/com.example.runner.service\n" +
                                 readText(golden("monitor-runner.service")) +
                                 "\n# /agents/com.example.runner.timer\n" +
                                 readText(golden("monitor-runner.timer")));
    EXPECT_FALSE(fs::exists("/agents"));
}

TEST_F(LaunchAgentTest, InstallStatusAndUninstall) {
    auto r = request(Action::status);
    auto before = controller.apply(r);
    EXPECT_TRUE(before.success);
    EXPECT_FALSE(before.status.installed);
    EXPECT_EQ(before.message, "background runner not installed");
    EXPECT_FALSE(before.plist);

    r.action = Action::install;
    r.qryPath = self;
    r.model = "a&b<c>";
    auto installed = controller.apply(r);
    ASSERT_TRUE(installed.success) << installed.message;
    EXPECT_EQ(installed.message, "installed background runner at " + plistPath().string());
    EXPECT_FALSE(fs::exists(home.home() / "Library")) << "no property list on Linux";
    const std::vector<std::string> asked{
        "--user daemon-reload", "--user enable --now com.quarry.monitor-runner.timer",
        "--user is-enabled com.quarry.monitor-runner.timer",
        "--user is-active com.quarry.monitor-runner.timer",
        "--user show --property=Result,ExecMainStartTimestampMonotonic "
        "com.quarry.monitor-runner.service"};
    EXPECT_EQ(systemctlCalls(), asked);
    EXPECT_EQ(installed.systemd,
              "enabled and started com.quarry.monitor-runner.timer (systemctl --user "
              "daemon-reload; systemctl --user enable --now com.quarry.monitor-runner.timer)");
    EXPECT_EQ(installed.status.timerEnabled, "enabled");
    EXPECT_EQ(installed.status.timerActive, "active");
    EXPECT_EQ(installed.status.lastResult, "success");
    // The support folder and the settings in effect go into the unit; the password does not.
    EXPECT_EQ(installed.status.environment,
              (std::map<std::string, std::string>{{"QUARRY_HOME", home.root().string()},
                                                  {"QUARRY_SMTP_CA_FILE", "/etc/quarry/ca.pem"}}));
    EXPECT_NE(installed.plist->find(readText(plistPath())), std::string::npos);
    EXPECT_NE(installed.plist->find(readText(timerPath())), std::string::npos);
    EXPECT_TRUE(installed.status.installed);
    EXPECT_EQ(installed.status.programArguments.front(), self);
    EXPECT_EQ(installed.status.programArguments[6], "a&b<c>") << "escaped and read back";
    EXPECT_EQ(installed.status.startInterval, 3600);
    EXPECT_TRUE(fs::is_directory(home.root() / "Logs"));
    EXPECT_EQ(LaunchAgentInspector::programPath(plistPath().string()), self);
    const fs::path service = unitFolder() / "com.quarry.monitor-runner.service";
    const fs::path timer = unitFolder() / "com.quarry.monitor-runner.timer";
    EXPECT_NE(readText(service).find("ExecStart=\"" + self + "\" \"monitor\""), std::string::npos);
    EXPECT_NE(readText(timer).find("OnCalendar=hourly\nPersistent=true\n"), std::string::npos);
    EXPECT_NE(readText(service).find("Environment=\"QUARRY_SMTP_CA_FILE=/etc/quarry/ca.pem\"\n"),
              std::string::npos);
    EXPECT_EQ(readText(service).find("never-in-a-unit"), std::string::npos);

    if (testing::systemdAnalyzeInstalled())
        EXPECT_EQ(testing::verifyUserUnits({service, timer}, home.base()), std::nullopt);

    r.action = Action::status;
    auto now = controller.apply(r);
    EXPECT_EQ(now.message, "background runner installed");
    EXPECT_EQ(now.status, installed.status);
    EXPECT_EQ(systemctlCalls(), std::vector<std::string>(asked.begin() + 2, asked.end()));

    // Uninstall removes both units and the timer's enabling link.
    fs::create_directories(unitFolder() / "timers.target.wants");
    fs::create_symlink(timer,
                       unitFolder() / "timers.target.wants" / "com.quarry.monitor-runner.timer");
    r.action = Action::uninstall;
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass);
        auto gone = controller.apply(r);
        EXPECT_TRUE(gone.success);
        EXPECT_EQ(gone.message, "removed background runner at " + plistPath().string());
        // The timer is stopped while its unit is there; systemd forgets the units after.
        const std::vector<std::string> stopped{
            "--user disable --now com.quarry.monitor-runner.timer", "--user daemon-reload"};
        EXPECT_EQ(systemctlCalls(),
                  pass == 0 ? stopped : std::vector<std::string>{"--user daemon-reload"});
        EXPECT_EQ(gone.systemd, "removed systemd user units com.quarry.monitor-runner.service and "
                                "com.quarry.monitor-runner.timer" +
                                    std::string(pass == 0 ? "; stopped and disabled "
                                                            "com.quarry.monitor-runner.timer"
                                                          : ""));
        EXPECT_FALSE(gone.status.installed);
        EXPECT_FALSE(Files::exists(plistPath()));
        EXPECT_FALSE(Files::exists(service));
        EXPECT_FALSE(Files::exists(timer));
        EXPECT_FALSE(Files::isSymlink(unitFolder() / "timers.target.wants" /
                                      "com.quarry.monitor-runner.timer"));
    }
}

TEST_F(LaunchAgentTest, InstallWritesOnlyAProgramSystemdCanStart) {
    auto r = request(Action::install);
    const fs::path cwd = fs::current_path();
    // A relative path is made absolute.
    r.qryPath = fs::relative(self, cwd).string();
    auto relative = controller.apply(r);
    ASSERT_TRUE(relative.success) << relative.message;
    EXPECT_EQ(relative.status.programArguments.front(), fs::path(self).lexically_normal().string());

    // Without a path, this program's own executable, never its bare first argument.
    r.qryPath.reset();
    auto own = controller.apply(r);
    ASSERT_TRUE(own.success);
    EXPECT_EQ(own.status.programArguments.front(), fs::canonical("/proc/self/exe").string());

    // A path that names no executable file fails and writes nothing.
    fs::remove(plistPath());
    for (const std::string& bad :
         std::vector<std::string>{"quarryctl-nowhere", home.base().string()}) {
        SCOPED_TRACE(bad);
        r.qryPath = bad;
        auto refused = controller.apply(r);
        EXPECT_FALSE(refused.success);
        const std::string message = "Could not install the systemd user units: " +
                                    fs::absolute(bad).lexically_normal().string() +
                                    " is not an executable file";
        EXPECT_EQ(refused.message, message);
        EXPECT_EQ(refused.error,
                  ErrorEnvelope::fromCatalog("MONITOR_LAUNCH_AGENT_FAILED", message));
        EXPECT_EQ(refused.error->agentAction,
                  "Run quarryctl monitor launchd status, inspect the systemd user units and log "
                  "paths, then retry the requested action.");
        EXPECT_FALSE(refused.plist);
        EXPECT_FALSE(Files::exists(plistPath()));
    }

    // A file where the configuration folder should be.
    r.qryPath = self;
    fs::remove_all(home.home() / ".config");
    writeText(home.home() / ".config", "not a folder");
    auto blocked = controller.apply(r);
    EXPECT_FALSE(blocked.success);
    EXPECT_EQ(blocked.message.rfind("Could not install the systemd user units: ", 0), 0u)
        << blocked.message;
    EXPECT_FALSE(blocked.status.installed);

    // Print and status show the path install would write: made absolute, never the bare first
    // argument, even for a program that is not there yet.
    for (const auto action : {Action::render, Action::status}) {
        SCOPED_TRACE(std::string(rawValue(action)));
        r.action = action;
        r.qryPath = "relative/quarryctl";
        const auto shown = controller.apply(r);
        EXPECT_EQ(shown.status.programArguments.front(), (cwd / "relative/quarryctl").string());
        r.qryPath.reset();
        EXPECT_EQ(controller.apply(r).status.programArguments.front(),
                  fs::canonical("/proc/self/exe").string());
    }
    r.action = Action::render;
    r.qryPath = "relative/quarryctl";
    EXPECT_NE(controller.apply(r).plist->find(
                  "\nExecStart=\"" + (cwd / "relative/quarryctl").string() + "\" \"monitor\""),
              std::string::npos);
}

TEST_F(LaunchAgentTest, AValueNoUnitCanCarryFailsEveryAction) {
    for (auto action :
         {Action::render, Action::status, Action::install, Action::uninstall, Action::repair}) {
        SCOPED_TRACE(std::string(rawValue(action)));
        auto r = request(action);
        r.qryPath = self;
        r.logDirectory = (home.base() / "bad\x01logs").string();
        auto result = controller.apply(r);
        EXPECT_FALSE(result.success);
        EXPECT_EQ(result.action, action);
        EXPECT_EQ(result.message, "Could not render the systemd user units: a log path holds a "
                                  "control character");
        EXPECT_EQ(result.error->code, "MONITOR_LAUNCH_AGENT_FAILED");
        EXPECT_TRUE(result.error->retryable);
        EXPECT_FALSE(Files::exists(plistPath()));
    }
}

TEST_F(LaunchAgentTest, StatusReadsTheUnitsAndFallsBackPerKey) {
    auto r = request(Action::status);
    auto spec = Controller::spec(r, environment);
    // Status shows this program's own path where the files name none.
    spec.programArguments.front() = fs::canonical("/proc/self/exe").string();

    writeText(plistPath(), "[Service]\nType=oneshot\n");
    EXPECT_EQ(controller.apply(r).status, spec.status(false)) << "a service with no program";
    writeText(plistPath(), "[Service]\nExecStart=\"/bin/x\" \"open\n");
    EXPECT_EQ(controller.apply(r).status, spec.status(false)) << "a quote left open";

    // What the files lack takes the wanted settings' values, entry by entry; quoting, escapes
    // and doubled specifiers are undone as systemd reads them.
    writeText(plistPath(), "[Service]\nExecStart=\"/bin/x\" plain \"a \\\"b\\\" 100%%\" "
                           "\"$$HOME\" \"tab\\there\"\n"
                           "Environment=\"QUARRY_HOME=/srv/q $x 5%%\"\n"
                           "StandardOutput=append:/tmp/out%%s\n");
    auto status = controller.apply(r).status;
    auto expected = spec.status(true);
    expected.programArguments = {"/bin/x", "plain", "a \"b\" 100%", "$HOME", "tab\there"};
    expected.environment = {{"QUARRY_HOME", "/srv/q $x 5%"}};
    expected.runAtLoad = false;
    expected.standardOutPath = "/tmp/out%s";
    EXPECT_EQ(status, expected);
    EXPECT_EQ(LaunchAgentInspector::programPath(plistPath().string()), "/bin/x");

    writeText(timerPath(), "[Unit]\nDescription=Starts it every 900 seconds\n\n[Timer]\n"
                           "OnActiveSec=1s\nOnCalendar=*:0/15\n");
    expected.startInterval = 900;
    expected.runAtLoad = true;
    expected.timerEnabled = "enabled";
    expected.timerActive = "active";
    expected.lastResult = "success";
    EXPECT_EQ(controller.apply(r).status, expected) << "systemd is asked once the timer is there";
}

TEST_F(LaunchAgentTest, RepairReplacesOnlyAStaleProgram) {
    auto r = request(Action::repair);
    r.qryPath = self;
    auto nothing = controller.apply(r);
    EXPECT_TRUE(nothing.success);
    EXPECT_EQ(nothing.message, "no background runner installed \u2014 nothing to repair");
    EXPECT_FALSE(nothing.plist);

    // Units as an older build wrote them (no condition), with lines the user added: a note, a
    // priority, a variable of their own beside a carried one, a comment in the timer.
    const std::string stale = "[Unit]\nDescription=Quarry monitor runner\n# the user's note\n\n"
                              "[Service]\nType=oneshot\nExecStart=\"/gone/quarryctl\" "
                              "\"monitor\" \"schedule\" \"fire-due\" \"--model\" \"old-model\"\n"
                              "Environment=\"QUARRY_HOME=/kept/home\"\n"
                              "Environment=\"LANG=C.UTF-8\" \"QUARRY_DEBUG=1\"\n"
                              "Nice=5\n"
                              "StandardOutput=append:/logs/o.log\n";
    const std::string timer = "[Unit]\n# the user's comment\n"
                              "Description=Starts the runner every 900 seconds\n\n[Timer]\n"
                              "OnCalendar=*:0/15\nPersistent=true\n";
    writeText(plistPath(), stale);
    writeText(timerPath(), timer);
    auto repaired = controller.apply(r);
    ASSERT_TRUE(repaired.success) << repaired.message;
    EXPECT_EQ(repaired.message, "repaired background runner executable -> " + self);
    EXPECT_EQ(repaired.status.programArguments,
              (std::vector<std::string>{self, "monitor", "schedule", "fire-due", "--model",
                                        "old-model"}));
    EXPECT_EQ(repaired.status.startInterval, 900);
    EXPECT_EQ(repaired.status.standardOutPath, "/logs/o.log");
    // The settings in effect now replace those the units carried; the user's variable stays.
    const std::map<std::string, std::string> now{{"LANG", "C.UTF-8"},
                                                 {"QUARRY_HOME", home.root().string()},
                                                 {"QUARRY_SMTP_CA_FILE", "/etc/quarry/ca.pem"}};
    EXPECT_EQ(repaired.status.environment, now);
    // Only the lines repair owns changed; the condition joins the [Unit] section.
    const std::string service = readText(plistPath());
    EXPECT_EQ(service, "[Unit]\nDescription=Quarry monitor runner\n# the user's note\n"
                       "ConditionFileIsExecutable=" +
                           self + "\n\n[Service]\nType=oneshot\nExecStart=\"" + self +
                           "\" \"monitor\" \"schedule\" \"fire-due\" \"--model\" \"old-model\"\n"
                           "Environment=\"QUARRY_HOME=" +
                           home.root().string() +
                           "\"\n"
                           "Environment=\"QUARRY_SMTP_CA_FILE=/etc/quarry/ca.pem\"\n"
                           "Environment=\"LANG=C.UTF-8\"\n"
                           "Nice=5\n"
                           "StandardOutput=append:/logs/o.log\n");
    EXPECT_EQ(readText(timerPath()), timer);
    EXPECT_EQ(*repaired.plist, "# " + plistPath().string() + "\n" + service + "\n# " +
                                   timerPath().string() + "\n" + timer);
    EXPECT_EQ(systemctlCalls().front(), "--user daemon-reload");

    // Pointing at a present program with the settings in effect, nothing is written.
    r.qryPath = "/bin/sh";
    auto present = controller.apply(r);
    EXPECT_TRUE(present.success);
    EXPECT_EQ(present.message, "background runner already points at a present executable");
    EXPECT_FALSE(present.plist);
    EXPECT_EQ(readText(plistPath()), service);

    // Run with another setting, repair brings the units along and keeps the program.
    auto moved = Controller(environment.with("QUARRY_SMTP_CA_FILE", "/etc/other/ca.pem"));
    auto refreshed = moved.apply(r);
    ASSERT_TRUE(refreshed.success) << refreshed.message;
    EXPECT_EQ(refreshed.message, "refreshed the background runner's settings");
    EXPECT_EQ(refreshed.status.programArguments.front(), self);
    EXPECT_EQ(refreshed.status.environment.at("QUARRY_SMTP_CA_FILE"), "/etc/other/ca.pem");
    EXPECT_EQ(refreshed.status.startInterval, 900);

    // A stale program and no usable replacement.
    writeText(plistPath(), stale);
    r.qryPath = "/nowhere/quarryctl";
    auto unknown = controller.apply(r);
    EXPECT_FALSE(unknown.success);
    EXPECT_EQ(unknown.message, "current quarryctl path is unknown; cannot repair: "
                               "/nowhere/quarryctl is not an executable file");
    EXPECT_EQ(readText(plistPath()), stale);
    EXPECT_FALSE(fs::exists(home.home() / "Library"));
}

// The last run is what systemd says only once it has started the service: a service that never
// ran reads "success" to systemd.
TEST_F(LaunchAgentTest, StatusSaysNeverRunUntilSystemdHasAStartTime) {
    auto r = request(Action::install);
    r.qryPath = self;
    ASSERT_TRUE(controller.apply(r).success);
    r.action = Action::status;
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases{
        {"Result=success\nExecMainStartTimestampMonotonic=0\n", "never run"},
        {"ExecMainStartTimestampMonotonic=\nResult=success\n", "never run"},
        {"ExecMainStartTimestampMonotonic=81234567\nResult=exit-code\n", "exit-code"},
        // A manager without the start time: its word stands.
        {"Result=success\n", "success"},
        {"", std::nullopt},
    };
    for (const auto& [shown, word] : cases) {
        SCOPED_TRACE(shown);
        answer("show", shown);
        EXPECT_EQ(controller.apply(r).status.lastResult, word);
    }
}

// Install succeeds only when systemd runs the timer; otherwise it fails with the command that
// starts it, and the units stay for a manager that comes later.
TEST_F(LaunchAgentTest, InstallFailsWhenSystemdDoesNotRunTheTimer) {
    struct Case {
        std::string verb, text;
        bool fails;
        std::string why;
    };
    const std::vector<Case> cases{
        {"daemon-reload", "Failed to connect to bus: No medium found\n", true,
         "Failed to connect to bus: No medium found"},
        {"enable", "Failed to enable unit: Unit file is masked.\n", true,
         "Failed to enable unit: Unit file is masked."},
        {"is-active", "inactive\n", false, "systemd reports it enabled, inactive"},
        {"is-enabled", "disabled\n", false, "systemd reports it disabled, active"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.verb);
        fs::remove_all(home.base() / "answers");
        answer(c.verb, c.text, c.fails);
        auto r = request(Action::install);
        r.qryPath = self;
        const auto result = controller.apply(r);
        const std::string message =
            "The background runner's timer com.quarry.monitor-runner.timer is not active: " + c.why;
        EXPECT_FALSE(result.success);
        EXPECT_EQ(result.message, message);
        ASSERT_TRUE(result.error);
        EXPECT_EQ(result.error->code, "MONITOR_LAUNCH_AGENT_FAILED");
        EXPECT_EQ(result.error->message, message);
        EXPECT_EQ(result.error->fixCommand,
                  "systemctl --user enable --now com.quarry.monitor-runner.timer");
        EXPECT_EQ(result.systemd, "wrote com.quarry.monitor-runner.service and "
                                  "com.quarry.monitor-runner.timer but systemd could not start "
                                  "the timer: " +
                                      c.why +
                                      "; start it with: systemctl --user enable --now "
                                      "com.quarry.monitor-runner.timer");
        EXPECT_TRUE(result.status.installed);
        EXPECT_TRUE(fs::exists(plistPath()));
        EXPECT_TRUE(fs::exists(timerPath()));
        systemctlCalls();
    }
}

// The service names its program in a condition, which systemd itself evaluates: a runner whose
// program is gone (the package was removed) is skipped rather than failing every start.
TEST_F(LaunchAgentTest, TheServiceSkipsItsRunWhenItsProgramIsGone) {
    if (!testing::systemdAnalyzeInstalled()) GTEST_SKIP() << "no systemd-analyze";
    const fs::path program = home.base() / "bin 100%" / "quarryctl";
    fs::create_directories(program.parent_path());
    fs::copy_file("/bin/true", program);
    auto r = request(Action::install);
    r.qryPath = program.string();
    ASSERT_TRUE(controller.apply(r).success);
    std::string condition;
    for (std::istringstream in(readText(plistPath())); std::getline(in, condition);)
        if (condition.starts_with("ConditionFileIsExecutable=")) break;
    ASSERT_EQ(condition,
              "ConditionFileIsExecutable=" + home.base().string() + "/bin 100%%/quarryctl");
    const auto holds = [&] {
        Subprocess::Options analyze;
        analyze.executable = testing::systemdAnalyze;
        analyze.arguments = {"condition", condition};
        Subprocess::RunOptions limit;
        limit.timeout = std::chrono::seconds(60);
        const auto ran = Subprocess::run(analyze, limit);
        EXPECT_FALSE(ran.timedOut);
        return ran.succeeded();
    };
    EXPECT_TRUE(holds());
    fs::remove(program);
    EXPECT_FALSE(holds());
}

// A carried address with a password reaches the pass whole, in a unit only its user reads, and
// is never shown: print, install and repair list it masked.
TEST_F(LaunchAgentTest, AJudgeAddressWithItsPasswordIsTheUsersAloneAndNeverShown) {
    const std::string secret = "http://ju:SECRET-PASS@127.0.0.1:9/v1";
    controller = Controller(environment.with("QUARRY_JUDGE_ENDPOINT", secret));
    const fs::path program = home.base() / "quarryctl";
    fs::copy_file("/bin/true", program);
    for (const auto action : {Action::render, Action::install, Action::repair, Action::status}) {
        auto r = request(action);
        r.qryPath = program.string();
        const auto result = controller.apply(r);
        ASSERT_TRUE(result.success) << result.message;
        const auto shown = result.plist.value_or("");
        EXPECT_EQ(shown.find("SECRET-PASS"), std::string::npos) << shown;
        if (action == Action::render || action == Action::install)
            EXPECT_NE(shown.find("QUARRY_JUDGE_ENDPOINT=http://\u2026@127.0.0.1:9/v1"),
                      std::string::npos)
                << shown;
    }
    EXPECT_NE(readText(plistPath()).find("QUARRY_JUDGE_ENDPOINT=" + secret), std::string::npos);
    EXPECT_EQ(fs::status(plistPath()).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
}

// Doctor's word on the runner is the one `status` gives.
TEST_F(LaunchAgentTest, HealthAgreesWithStatus) {
    EXPECT_EQ(Controller::health(environment), LaunchAgentStatus::notInstalled);
    const fs::path program = home.base() / "quarryctl";
    fs::copy_file("/bin/true", program);
    auto r = request(Action::install);
    r.qryPath = program.string();
    ASSERT_TRUE(controller.apply(r).success);
    EXPECT_EQ(Controller::health(environment), LaunchAgentStatus::current);

    struct Case {
        std::string verb, text;
        bool fails;
        LaunchAgentStatus health;
    };
    const std::vector<Case> cases{
        {"is-enabled", "disabled\n", false, LaunchAgentStatus::inactive},
        {"is-active", "failed\n", false, LaunchAgentStatus::inactive},
        // No manager: is-active cannot answer, is-enabled reads the files.
        {"is-active", "Failed to connect to bus: No medium found\n", true,
         LaunchAgentStatus::inactive},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.verb + " " + c.text);
        fs::remove_all(home.base() / "answers");
        answer(c.verb, c.text, c.fails);
        EXPECT_EQ(Controller::health(environment), c.health);
        const auto status = controller.apply(request(Action::status)).status;
        EXPECT_FALSE(status.timerEnabled == "enabled" && status.timerActive == "active");
    }
    // A manager that answers nothing at all: nothing is known.
    fs::remove_all(home.base() / "answers");
    answer("is-enabled", "", true);
    answer("is-active", "", true);
    EXPECT_EQ(Controller::health(environment), LaunchAgentStatus::unknown);

    fs::remove_all(home.base() / "answers");
    fs::remove(timerPath());
    EXPECT_EQ(Controller::health(environment), LaunchAgentStatus::inactive) << "no timer";
    fs::remove(program);
    EXPECT_EQ(Controller::health(environment), LaunchAgentStatus::stale);
    writeText(plistPath(), "[Service]\nType=oneshot\n");
    EXPECT_EQ(Controller::health(environment), LaunchAgentStatus::unknown);
    systemctlCalls();
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry
