/*
 * Shows that an open app window picks up a monitor created by a separate command-line process.
 * Both programs are real child processes that share one temporary home, and the test never talks
 * to the app directly: it reads the UI dump file the app writes. The order matters: an identity is
 * stored first, the window must have drawn its sidebar, the monitor must be absent, and only then
 * is it created.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <thread>

#include <boost/json.hpp>

#include "QuarryCore/JSON/JSONParser.h"
#include "QuarryEngine/Platform/Files.h"
#include "QuarryEngine/Platform/Subprocess.h"
#include "tests/Quarry/support/AppProcess.h"
#include "tests/support/TemporaryHome.h"

namespace quarry::testing {
namespace {
namespace QUARRY_UNIT {

namespace fs = std::filesystem;

// Tells whether an item of that objectName is in the dump. A file that is not there yet or does
// not parse counts as "not shown", so a caller can poll while the app is still starting or
// writing.
bool shows(const fs::path& dump, const std::string& name) {
    const auto read = Files::read(dump);
    if (!read.ok()) return false;
    boost::json::error_code error;
    // A screen's items nest deeper than the parser's default allows.
    boost::json::parse_options options;
    options.max_depth = json::maxParseDepth;
    const auto value = boost::json::parse(read.bytes, error, {}, options);
    if (error) return false;
    // Goes depth first through the nested items arrays and stops at the first match. It is a
    // std::function so that the lambda can call itself.
    std::function<bool(const boost::json::value&)> find = [&](const boost::json::value& node) {
        if (!node.is_object()) return false;
        const auto& object = node.as_object();
        if (const auto* n = object.if_contains("objectName"); n && *n == name.c_str()) return true;
        if (const auto* items = object.if_contains("items"))
            for (const auto& item : items->as_array())
                if (find(item)) return true;
        return false;
    };
    for (const auto& window : value.at("windows").as_array())
        if (find(window)) return true;
    return false;
}

// Rereads the file every 50 ms for up to 30 seconds. A timeout returns false and leaves the
// verdict to the caller.
bool waitUntilShown(const fs::path& dump, const std::string& name) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
        if (shows(dump, name)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

// Runs the tool to its end, for at most 60 seconds, in the environment of the given home, so it
// works on the same store as the app.
Subprocess::Result quarryctl(const TemporaryHome& home, const std::vector<std::string>& words) {
    Subprocess::Options options;
    options.executable = QUARRYCTL_PATH;
    options.arguments = words;
    options.environment = childEnvironment(home.programEnvironment());
    Subprocess::RunOptions run;
    run.timeout = std::chrono::seconds(60);
    return Subprocess::run(options, run);
}

// The window, untouched, follows what another process writes to the store.
TEST(CrossProcess, AMonitorCreatedByTheCommandLineAppearsInTheOpenWindow) {
    TemporaryHome home;
    ASSERT_TRUE(quarryctl(home, {"identity", "set", "janedoe"}).succeeded());
    const auto dump = home.base() / "dump.json";
    // A screen wide enough for the sidebar beside the feed (the offscreen one is 800 wide).
    const auto screens = home.base() / "screens.json";
    ASSERT_TRUE(Files::writeAtomically(screens.string(),
                                       R"({"screens": [{"name": "wide", "x": 0, "y": 0, )"
                                       R"("width": 1440, "height": 900, "logicalDpi": 96, )"
                                       R"("logicalBaseDpi": 96, "dpr": 1}]})")
                    .ok());

    Subprocess::Options options;
    options.executable = QUARRY_APP_PATH;
    // Qt's offscreen platform reads its screen layout from the configfile named here; the file
    // must be written before the app starts.
    auto environment = childEnvironment(home.programEnvironment({
        {"QT_QPA_PLATFORM", "offscreen:configfile=" + screens.string()},
        {"QUARRY_UI_DUMP", dump.string()},
        {"QUARRY_SKIP_TERMS", ""},
        {"XCTestBundlePath", ""},
        {"XDG_CONFIG_HOME", (home.base() / "config").string()},
    }));
    // Keeps the child from seeing the X display of whoever runs the tests.
    environment.erase("DISPLAY");
    options.environment = environment;
    // Its warnings go where ours go; a closed pipe would end it at its first line.
    options.inheritStandardError = true;
    auto spawned = Subprocess::spawn(options);
    ASSERT_TRUE(spawned.ok());
    // Refers into spawned, which has to stay alive as long as the app is used.
    auto& app = spawned.value();

    // Waiting for an item that is always in the sidebar proves the window is drawn. Without it the
    // next check would pass simply because no dump existed.
    ASSERT_TRUE(waitUntilShown(dump, "monitors.sidebar.all"));
    // Absent before the command, so its later appearance can only come from the other process's
    // write.
    EXPECT_FALSE(shows(dump, "monitors.sidebar.monitor-designers"));

    ASSERT_TRUE(
        quarryctl(home, {"monitor", "create", "Designers", "hiring designers"}).succeeded());
    // The item's name ends in the lower-case form of the name given: "Designers" becomes
    // monitor-designers.
    EXPECT_TRUE(waitUntilShown(dump, "monitors.sidebar.monitor-designers"));
    app.terminate();
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry::testing
