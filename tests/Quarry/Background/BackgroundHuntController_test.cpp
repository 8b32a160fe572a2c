/*
 * Drives the controller that switches the scheduled background hunt on and off, with a scripted
 * systemctl first on its PATH in place of the real one. Tests choose that script's exit status for
 * each subcommand, call the controller, then compare three things: the recorded calls, the unit
 * files under the temporary config folder, and the controller's state, error and log lines. The
 * call log only grows, so a test deletes it before a step whose calls it wants to see alone. The
 * controller keeps the bundle it was built with, so changing the bundle's executable stands for
 * the app having moved.
 */
#include "Quarry/Background/BackgroundHuntController.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Quarry/Platform/FakeAppBundle.h"
#include "QuarryEngine/Schedule/SystemdUserUnits.h"
#include "tests/Quarry/AppTestSupport.h"
#include "tests/support/SystemdVerify.h"
#include "tests/support/TemporaryHome.h"

namespace quarry {
namespace {
namespace QUARRY_UNIT {

namespace fs = std::filesystem;
using testing::readBytes;
using testing::writeBytes;

// The expected calls are written as the script logs them, with the arguments joined by single
// spaces, so a changed order of words fails the comparison too.
const std::string disableNow = "--user disable --now com.quarry.background-hunt.timer";
const std::string daemonReload = "--user daemon-reload";
const std::string enableNow = "--user enable --now com.quarry.background-hunt.timer";
const std::string startTimer = "--user start com.quarry.background-hunt.timer";

// A temporary home whose environment's PATH holds a recording systemctl: each call's arguments
// go to a log, and it exits with the status kept in exit-<subcommand> when there is one.
class BackgroundHuntTest : public ::testing::Test {
protected:
    // The second argument picks the status file, since the first is --user: for "--user enable
    // --now ..." the script looks for exit-enable. Without that file it exits 0, so calls succeed
    // unless a test says otherwise.
    void SetUp() override {
        testing::writeScript(bin() / "systemctl",
                             "echo \"$*\" >> '" + calls().string() + "'\nf='" +
                                 home.base().string() +
                                 "/exit-'\"$2\"\nif [ -f \"$f\" ]; then exit \"$(cat \"$f\")\"; "
                                 "fi\nexit 0\n");
        // Just a path at this point; no program is put there until a check needs one.
        bundle->executable = home.base() / "Apps" / "Quarry";
        QObject::connect(&controller, &BackgroundHuntController::isEnabledChanged,
                         [this] { ++enabledChanges; });
    }

    fs::path bin() const { return home.base() / "bin"; }
    fs::path calls() const { return home.base() / "systemctl.log"; }
    // Splits the log at line ends. Text after the last newline would be dropped, but echo ends
    // each record with one.
    std::vector<std::string> callLines() const {
        std::vector<std::string> lines;
        std::string text = readBytes(calls()), line;
        for (char c : text) {
            if (c != '\n') {
                line += c;
                continue;
            }
            lines.push_back(line);
            line.clear();
        }
        return lines;
    }
    // The status holds until it is written again, so a test that goes through several cases has to
    // set it for each, 0 included.
    void exitWith(const std::string& subcommand, int status) {
        writeBytes(home.base() / ("exit-" + subcommand), std::to_string(status));
    }
    fs::path units() const { return home.base() / "config" / "systemd" / "user"; }
    // The service unit: its presence says the agent is on.
    fs::path plist() const { return units() / "com.quarry.background-hunt.service"; }

    // Points the config folder into the temporary home, which is where units() looks. The path is
    // a parameter so that a test can leave systemctl out of it.
    QuarryEnvironment userEnvironment(const std::string& path) const {
        return home.environment()
            .with("XDG_CONFIG_HOME", (home.base() / "config").string())
            .with("PATH", path);
    }

    // The order of these members matters: the environment is built from the home, and the
    // controller takes the bundle and the environment and logs into the vector, so it comes after
    // them.
    testing::TemporaryHome home;
    // The scripted systemctl is found before an installed one; the system folders after it supply
    // the script's cat.
    const QuarryEnvironment environment = userEnvironment(bin().string() + ":/usr/bin:/bin");
    std::shared_ptr<FakeAppBundle> bundle = std::make_shared<FakeAppBundle>();
    std::vector<std::string> logged;
    BackgroundHuntController controller{
        bundle, environment, {}, [this](const std::string& line) { logged.push_back(line); }};
    int enabledChanges = 0;
};

TEST_F(BackgroundHuntTest, EnableWritesOnlyTheUnitsThenLoadsTheAgent) {
    controller.enable();

    // The order counts: the old timer is stopped first, and systemd has to reload its unit files
    // before it can enable what was just written.
    EXPECT_EQ(callLines(), (std::vector<std::string>{disableNow, daemonReload, enableNow}));
    EXPECT_TRUE(controller.isEnabled());
    EXPECT_EQ(enabledChanges, 1);
    EXPECT_EQ(controller.lastError(), std::nullopt);
    EXPECT_EQ(logged,
              (std::vector<std::string>{"background hunt enabled (" + plist().string() + ")"}));
    EXPECT_FALSE(fs::exists(home.home() / "Library")) << "no property list on Linux";
    // Counts the folder's entries: the service and the timer, with no temporary file left beside
    // them.
    EXPECT_EQ(
        std::vector<fs::path>(fs::directory_iterator(units()), fs::directory_iterator()).size(),
        2u);

    // The pass works on the app's own support folder and user defaults, whatever systemd's
    // environment holds.
    const auto installed =
        SystemdUserUnits::read(plist(), units() / "com.quarry.background-hunt.timer");
    ASSERT_TRUE(installed);
    EXPECT_EQ(installed->programArguments,
              (std::vector<std::string>{bundle->executable->string(), "--fire-due"}));
    EXPECT_TRUE(installed->runAtLoad);
    EXPECT_EQ(installed->intervalSeconds, 3600);
    const fs::path logs = home.root() / "Logs";
    EXPECT_EQ(installed->standardOutPath, (logs / "com.quarry.background-hunt.out.log").string());
    EXPECT_EQ(installed->standardErrorPath, (logs / "com.quarry.background-hunt.err.log").string());
    EXPECT_TRUE(fs::is_directory(logs));
    // The whole map is compared, so an extra variable in the unit fails as well. The PATH is a
    // fixed list headed by the home's .local/bin, not the test's own PATH with the scripted
    // systemctl.
    EXPECT_EQ(installed->environment,
              (std::map<std::string, std::string>{
                  {"QUARRY_HOME", home.root().string()},
                  {"XDG_CONFIG_HOME", (home.base() / "config").string()},
                  {"PATH", home.home().string() +
                               "/.local/bin:/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin"}}));

    const std::string service = readBytes(units() / "com.quarry.background-hunt.service");
    // Checks the raw text too: each argument is quoted on its own, so a path with a space would
    // stay one word.
    EXPECT_NE(service.find("ExecStart=\"" + bundle->executable->string() + "\" \"--fire-due\""),
              std::string::npos)
        << service;
    EXPECT_NE(service.find("Environment=\"QUARRY_HOME=" + home.root().string() + "\"\n"),
              std::string::npos)
        << service;
    const std::string timer = readBytes(units() / "com.quarry.background-hunt.timer");
    // The three lines have to stand together in this order: one run a second after the timer
    // starts, then hourly, with a run missed while the timer was inactive made up for.
    EXPECT_NE(timer.find("OnActiveSec=1s\nOnCalendar=hourly\nPersistent=true\n"), std::string::npos)
        << timer;
    EXPECT_EQ(timer.find("AccuracySec"), std::string::npos) << timer;

    if (testing::systemdAnalyzeInstalled()) {
        // systemd-analyze checks that the program can be started.
        testing::writeScript(*bundle->executable, "exit 0\n");
        EXPECT_EQ(testing::verifyUserUnits({plist(), units() / "com.quarry.background-hunt.timer"},
                                           home.base()),
                  std::nullopt);
    }

    // A second controller, as at the next launch, reads the same state, and asks systemd.
    BackgroundHuntController later(bundle, this->environment, {}, [](const std::string&) {});
    // A new controller reads as off until its first refresh, even with the units installed.
    EXPECT_FALSE(later.isEnabled());
    fs::remove(calls());
    later.refresh();
    EXPECT_TRUE(later.isEnabled());
    EXPECT_EQ(callLines(), (std::vector<std::string>{
                               "--user is-enabled --quiet com.quarry.background-hunt.timer"}));
    // Units systemd does not run (disabled behind the app's back) read as off.
    exitWith("is-enabled", 1);
    // The unit files are still in place, so only systemctl's answer can have turned this off.
    later.refresh();
    EXPECT_FALSE(later.isEnabled());
}

// An empty error marks a case that ends with the agent loaded; the expected switch state and files
// follow from it.
struct LoadCase {
    std::string name;
    int enableStatus;
    int startStatus;
    std::vector<std::string> calls;
    std::string error;
};

TEST_F(BackgroundHuntTest, AFailedLoadFallsBackOnceAndIsReportedWhenTheFallbackFailsToo) {
    // In the last case enable exits with 1 and start with 4, and the message names 4: the
    // fallback's status is the one reported.
    const std::vector<LoadCase> cases = {
        {"loaded", 0, 0, {disableNow, daemonReload, enableNow}, ""},
        {"fallback loads", 1, 0, {disableNow, daemonReload, enableNow, startTimer}, ""},
        {"both fail",
         1,
         4,
         {disableNow, daemonReload, enableNow, startTimer},
         "Couldn't load the background timer (systemctl 4)"},
    };
    // The cases share one controller and one home, so the failing case runs with the units of the
    // case before it installed and must remove them.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(calls());
        exitWith("enable", c.enableStatus);
        exitWith("start", c.startStatus);
        controller.enable();
        EXPECT_EQ(callLines(), c.calls);
        EXPECT_EQ(controller.lastErrorText().toStdString(), c.error);
        // The switch shows what systemd took: off, with the reason, when it took nothing.
        const bool on = c.error.empty();
        EXPECT_EQ(controller.isEnabled(), on);
        // No exit file is set for is-enabled, so the script would answer 0 here. After the failed
        // load the controller can stay off only because the unit files are gone.
        controller.refresh();
        EXPECT_EQ(controller.isEnabled(), on);
        EXPECT_EQ(fs::exists(plist()), on);
    }

    // No systemctl to start at all.
    BackgroundHuntController nowhere(bundle, userEnvironment((home.base() / "empty").string()), {},
                                     [](const std::string&) {});
    // The PATH names a folder that was not created, so no program is found and -1 stands where an
    // exit status would.
    nowhere.enable();
    EXPECT_EQ(nowhere.lastErrorText(), "Couldn't load the background timer (systemctl -1)");
    EXPECT_FALSE(nowhere.isEnabled());
    EXPECT_FALSE(fs::exists(plist()));
}

TEST_F(BackgroundHuntTest, DisableUnloadsAndRemovesTheFilesAndClearsTheError) {
    exitWith("enable", 1);
    exitWith("start", 1);
    controller.enable();
    // Without an error at this point, finding none after disable would prove nothing.
    ASSERT_FALSE(controller.lastErrorText().isEmpty());
    fs::remove(calls());

    controller.disable();

    EXPECT_EQ(callLines(), (std::vector<std::string>{disableNow}));
    EXPECT_FALSE(controller.isEnabled());
    EXPECT_EQ(controller.lastError(), std::nullopt);
    EXPECT_FALSE(fs::exists(plist()));
    EXPECT_FALSE(fs::exists(units() / "com.quarry.background-hunt.service"));
    EXPECT_FALSE(fs::exists(units() / "com.quarry.background-hunt.timer"));

    // With nothing installed it still unloads, logs and reads off.
    controller.disable();
    EXPECT_FALSE(controller.isEnabled());
    EXPECT_EQ(logged.back(), "background hunt disabled");
    EXPECT_EQ(std::count(logged.begin(), logged.end(), "background hunt disabled"), 2);
}

TEST_F(BackgroundHuntTest, EnableReportsAMissingExecutableAndAnUnwritableFolder) {
    // With no program path there is nothing to write into a unit, and enable stops before it
    // touches systemctl.
    bundle->executable.reset();
    controller.enable();
    EXPECT_EQ(controller.lastErrorText(), "Couldn't locate the Quarry executable to schedule.");
    EXPECT_FALSE(controller.isEnabled());

    bundle->executable = home.base() / "Apps" / "Quarry";
    // A file where the unit folder's parent should be.
    writeBytes(home.base() / "config", "not a folder");
    controller.enable();
    // The fixed part of the message is 36 characters long, up to and including the colon; the
    // reason after it is left unchecked.
    EXPECT_EQ(controller.lastErrorText().left(36), "Couldn't write the background agent:");
    EXPECT_FALSE(controller.isEnabled());
    // Covers both attempts: neither got as far as the disable call that opens a successful load.
    EXPECT_FALSE(fs::exists(calls()));
    EXPECT_TRUE(logged.empty());
}

TEST_F(BackgroundHuntTest, RepairRewritesAStaleProgramPathOnce) {
    // Nothing installed: nothing repaired, nothing run.
    EXPECT_FALSE(controller.repairIfStale());
    EXPECT_FALSE(fs::exists(calls()));

    controller.enable();
    const fs::path moved = home.base() / "Moved" / "Quarry";
    // The controller holds the same bundle object, so it sees the new path without being rebuilt.
    bundle->executable = moved;
    fs::remove(calls());
    // Drops the line logged by enable, so that the first line left is the repair's own.
    logged.clear();

    EXPECT_TRUE(controller.repairIfStale());
    EXPECT_EQ(callLines(), (std::vector<std::string>{disableNow, daemonReload, enableNow}));
    EXPECT_EQ(logged.front(), "repairing stale background-hunt agent path -> " + moved.string());
    EXPECT_NE(readBytes(plist()).find("ExecStart=\"" + moved.string() + "\""), std::string::npos);

    // Current: nothing to do.
    fs::remove(calls());
    EXPECT_FALSE(controller.repairIfStale());
    EXPECT_FALSE(fs::exists(calls()));

    // A unit whose program cannot be read is not repaired.
    writeBytes(plist(), "[Service]\nExecStart=\"/old\n");
    // The quote opened before /old is never closed, so no program can be read from the line. Such
    // a unit must count as unknown, not as stale, or it would be rewritten here.
    EXPECT_FALSE(controller.repairIfStale());
    EXPECT_FALSE(fs::exists(calls()));
}

// The units carry the app's world; an app that runs with other settings brings them along at
// its next launch, and one that runs with the same leaves them be.
TEST_F(BackgroundHuntTest, RepairRefreshesTheCarriedSettingsWhenTheAppsHaveChanged) {
    controller.enable();
    // One setting that belongs in the unit and one secret that must stay out of it.
    const auto other = environment.with("QUARRY_SMTP_CA_FILE", "/etc/quarry/ca.pem")
                           .with("QUARRY_SMTP_PASSWORD", "never-in-a-unit");
    BackgroundHuntController later(bundle, other, {}, [](const std::string&) {});
    fs::remove(calls());
    // The program path is the same as before, so the changed settings alone cause this repair.
    EXPECT_TRUE(later.repairIfStale());
    EXPECT_EQ(callLines(), (std::vector<std::string>{disableNow, daemonReload, enableNow}));
    const auto service = readBytes(plist());
    EXPECT_NE(service.find("Environment=\"QUARRY_SMTP_CA_FILE=/etc/quarry/ca.pem\"\n"),
              std::string::npos)
        << service;
    EXPECT_EQ(service.find("never-in-a-unit"), std::string::npos);

    fs::remove(calls());
    // The environment still holds the password that the unit leaves out. That difference must not
    // count as stale, or each launch would rewrite the units.
    EXPECT_FALSE(later.repairIfStale());
    EXPECT_FALSE(fs::exists(calls()));
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry
