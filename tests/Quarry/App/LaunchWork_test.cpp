#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <utility>
#include <vector>

#include "Quarry/App/AppLaunchWork.h"
#include "QuarryCore/Environment/QuarryEnvironment.h"
#include "QuarryEngine/Platform/Files.h"
#include "tests/Quarry/support/AppProcess.h"
#include "tests/support/TemporaryHome.h"

namespace quarry::testing {
namespace {
namespace QUARRY_UNIT {

namespace fs = std::filesystem;

const char* stalePlist = "[Unit]\nDescription=Quarry background hunt\n\n[Service]\nType=oneshot\n"
                         "ExecStart=\"/Applications/Old/Quarry\" \"--fire-due\"\n";

// A fresh home with a background agent that points at an old copy of the app, and a recording
// systemctl on PATH in place of the user's service manager.
struct LaunchHome {
    TemporaryHome home;
    fs::path agent =
        home.base() / "config" / "systemd" / "user" / "com.quarry.background-hunt.service";
    fs::path calls = home.base() / "systemctl.log";

    LaunchHome() {
        fs::create_directories(agent.parent_path());
        std::ofstream(agent) << stalePlist;
        const auto bin = home.base() / "bin";
        fs::create_directories(bin);
        std::ofstream(bin / "systemctl")
            << "#!/bin/sh\necho \"$@\" >> '" << calls.string() << "'\nexit 0\n";
        fs::permissions(bin / "systemctl", fs::perms(0755));
        const auto runner = home.programEnvironment();
        program = runner.with("PATH", bin.string() + ":" + runner.searchPath().value_or(""))
                      .with("XDG_CONFIG_HOME", (home.base() / "config").string())
                      .with("QUARRY_SKIP_TERMS", "")
                      .without("XCTestBundlePath")
                      .without("XCTestConfigurationFilePath");
    }
    // What the app is given: this home, the recording systemctl first on PATH, the terms taken.
    QuarryEnvironment program;
    fs::path launcher() const { return home.home() / ".local" / "bin" / "quarryctl"; }
};

// Whether the work runs is the environment's to say: a test harness's variable, set to anything,
// stops every step.
TEST(LaunchWork, RunsTheStepsInOrderUnlessTheEnvironmentIsATestHarnesss) {
    const QuarryEnvironment plain({{"HOME", "/h"}});
    const std::vector<std::pair<QuarryEnvironment, bool>> cases = {
        {plain, true},
        {plain.with("XCTestBundlePath", ""), false},
        {plain.with("XCTestConfigurationFilePath", "/x"), false},
    };
    for (const auto& [environment, runs] : cases) {
        std::vector<std::string> order;
        const bool ran = AppLaunchWork::run({[&] { order.push_back("repair"); },
                                             [&] { order.push_back("install"); },
                                             [&] { order.push_back("update"); }},
                                            environment);
        EXPECT_EQ(ran, runs);
        const std::vector<std::string> all = {"repair", "install", "update"};
        EXPECT_EQ(order, runs ? all : std::vector<std::string>());
    }
}

TEST(LaunchWork, InstallsTheLauncherAndRepairsAStaleBackgroundAgent) {
    LaunchHome h;
    ASSERT_FALSE(firstWindowDump(h.program, {}, h.home.base() / "dump.json").empty());

    struct stat st {};
    ASSERT_EQ(::stat(h.launcher().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0755u);
    EXPECT_EQ(Files::read(h.launcher()).bytes, Files::read(QUARRYCTL_PATH).bytes);

    const auto app = fs::canonical(QUARRY_APP_PATH).string();
    const auto plist = Files::read(h.agent).bytes;
    EXPECT_NE(plist.find("ExecStart=\"" + app + "\""), std::string::npos) << plist;
    EXPECT_EQ(plist.find("/Applications/Old/Quarry"), std::string::npos);
    const auto lines = logMessages(h.home.root(), "background");
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "repairing stale background-hunt agent path -> " + app),
              lines.end());
    EXPECT_FALSE(fileLines(h.calls).empty());
    // Last, the updater starts; no update source is set here.
    EXPECT_EQ(logMessages(h.home.root(), "UpdateManager"),
              std::vector<std::string>{
                  "Quarry: the updater failed to start — No update source is configured."});
}

TEST(LaunchWork, NothingRunsUnderATestHarness) {
    // Each start has a home of its own; the two run at once.
    std::vector<std::future<void>> starts;
    for (const char* variable : {"XCTestBundlePath", "XCTestConfigurationFilePath"})
        starts.push_back(std::async(std::launch::async, [variable] {
            LaunchHome h;
            ASSERT_FALSE(
                firstWindowDump(h.program.with(variable, ""), {}, h.home.base() / "dump.json")
                    .empty())
                << variable;
            EXPECT_FALSE(fs::exists(h.launcher())) << variable;
            EXPECT_EQ(Files::read(h.agent).bytes, stalePlist) << variable;
            EXPECT_TRUE(fileLines(h.calls).empty()) << variable;
            EXPECT_TRUE(logMessages(h.home.root(), "UpdateManager").empty()) << variable;
        }));
    for (auto& start : starts) start.get();
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry::testing
