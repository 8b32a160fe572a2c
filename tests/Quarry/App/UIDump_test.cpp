#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include <boost/json.hpp>

#include "QuarryEngine/Platform/Files.h"
#include "QuarryEngine/Platform/Subprocess.h"
#include "tests/Quarry/support/AppProcess.h"
#include "tests/support/TemporaryHome.h"

namespace quarry::testing {
namespace {
namespace QUARRY_UNIT {

namespace fs = std::filesystem;

// The harness shows one QML file over fixture properties and writes what it shows.
boost::json::object dumpOf(const TemporaryHome& home, const fs::path& qml,
                           const std::string& properties) {
    const auto fixture = home.base() / "fixture.json";
    std::ofstream(fixture) << properties;
    const auto dump = home.base() / "dump.json";
    Subprocess::Options options;
    options.executable = QUARRY_VIEW_HARNESS_PATH;
    options.arguments = {qml.string(), "--properties", fixture.string(), "--exit-after-dump"};
    options.environment = childEnvironment(home.programEnvironment(
        {{"QT_QPA_PLATFORM", "offscreen"}, {"QUARRY_UI_DUMP", dump.string()}}));
    Subprocess::RunOptions run;
    run.timeout = std::chrono::seconds(60);
    const auto result = Subprocess::run(options, run);
    EXPECT_EQ(result.exit.exitCode, 0) << result.standardError;
    const auto read = Files::read(dump);
    if (!read.ok()) return {};
    return boost::json::parse(read.bytes).as_object();
}

// Every item of the dump with an object name, by name.
void collect(const boost::json::array& items, std::map<std::string, boost::json::object>& into) {
    for (const auto& item : items) {
        const auto& object = item.as_object();
        if (const auto* name = object.if_contains("objectName"))
            into[std::string(name->as_string())] = object;
        if (const auto* children = object.if_contains("items")) collect(children->as_array(), into);
    }
}

TEST(UIDump, ShowsWhatIsVisibleWithItsTextsStatesAndPlace) {
    TemporaryHome home;
    const auto dump =
        dumpOf(home, fs::path(QUARRY_SOURCE_DIR) / "tests/Quarry/App/fixtures/DumpProbe.qml",
               R"({"greeting": "Hello"})");
    ASSERT_EQ(dump.at("windows").as_array().size(), 1u);
    const auto& window = dump.at("windows").at(0).as_object();
    EXPECT_EQ(window.at("title"), "View");
    EXPECT_EQ(window.at("width"), 400);
    EXPECT_EQ(window.at("height"), 300);
    EXPECT_TRUE(window.at("active").is_bool());

    std::map<std::string, boost::json::object> named;
    collect(window.at("items").as_array(), named);

    const auto& greeting = named.at("greeting");
    EXPECT_EQ(greeting.at("type"), "Text");
    EXPECT_EQ(greeting.at("text"), "Hello");
    EXPECT_EQ(greeting.at("x"), 10);
    EXPECT_EQ(greeting.at("y"), 10);
    EXPECT_EQ(greeting.at("enabled"), true);
    EXPECT_FALSE(greeting.contains("checked"));
    EXPECT_FALSE(greeting.contains("placeholderText"));
    // The keyboard's place: on the item holding the focus, false on the others Tab reaches, and
    // no key on items it never reaches.
    EXPECT_FALSE(greeting.contains("focused"));
    EXPECT_EQ(named.at("field").at("focused"), true);
    EXPECT_EQ(named.at("box").at("focused"), false);
    EXPECT_EQ(named.at("secret").at("focused"), false);

    EXPECT_EQ(named.at("field").at("placeholderText"), "Describe who you want to find…");
    EXPECT_EQ(named.at("field").at("text"), "");
    EXPECT_EQ(named.at("field").at("width"), 200);
    // A password field shows its mask, never its text.
    EXPECT_NE(named.at("secret").at("text"), "token");
    EXPECT_EQ(named.at("secret").at("text").as_string().size(), std::string("•••••").size());

    EXPECT_EQ(named.at("box").at("checked"), true);
    EXPECT_EQ(named.at("box").at("text"), "Box");
    EXPECT_EQ(named.at("save").at("enabled"), false);
    EXPECT_EQ(named.at("save").at("type"), "Button");
    EXPECT_FALSE(named.at("save").contains("checked"));

    for (const char* absent : {"hidden", "transparent", "outside", "clippedAway"})
        EXPECT_FALSE(named.count(absent)) << absent;
    EXPECT_EQ(named.at("clippedIn").at("x"), 305);
    EXPECT_EQ(named.at("clippedIn").at("width"), 10.5);
    EXPECT_FALSE(named.at("clippedIn").contains("shown"));
    // Partly hidden by its clipping parent: its whole place, and the part that shows, where a
    // click must go to reach it (the centre of the whole lies in the hidden part).
    const auto& part = named.at("clippedPart");
    EXPECT_EQ(part.at("y"), 240);
    EXPECT_EQ(part.at("height"), 30);
    EXPECT_EQ(part.at("shown"),
              (boost::json::object{{"x", 320}, {"y", 240}, {"width", 20}, {"height", 10}}));
    EXPECT_EQ(named.at("heldText").at("text"), "held");
    EXPECT_EQ(named.at("heldText").at("y"), 250);
}

// A Tab between two stops that draw nothing redraws nothing, yet each input is a change: the next
// dump counts the key's press and release and names the new focus, so that a reader waiting on
// its input knows when the dump is past it.
TEST(UIDump, CountsInputAndIsWrittenAfterEachEvenWhenNothingRedraws) {
    struct Case {
        int tabs;
        const char* focused;
        const char* other;
    };
    for (const Case& c :
         {Case{0, "first", "second"}, Case{1, "second", "first"}, Case{2, "first", "second"}}) {
        SCOPED_TRACE(c.tabs);
        TemporaryHome home;
        const auto script = home.base() / "script.txt";
        {
            std::ofstream out(script);
            out << "wait 600\n";
            for (int i = 0; i < c.tabs; ++i) out << "key Tab\nwait 600\n";
        }
        const auto dumpPath = home.base() / "dump.json";
        Subprocess::Options options;
        options.executable = QUARRY_VIEW_HARNESS_PATH;
        options.arguments = {
            (fs::path(QUARRY_SOURCE_DIR) / "tests/Quarry/App/fixtures/FocusProbe.qml").string(),
            "--script", script.string()};
        options.environment = childEnvironment(home.programEnvironment(
            {{"QT_QPA_PLATFORM", "offscreen"}, {"QUARRY_UI_DUMP", dumpPath.string()}}));
        Subprocess::RunOptions run;
        run.timeout = std::chrono::seconds(60);
        const auto result = Subprocess::run(options, run);
        ASSERT_EQ(result.exit.exitCode, 0) << result.standardError;
        const auto read = Files::read(dumpPath);
        ASSERT_TRUE(read.ok());
        const auto dump = boost::json::parse(read.bytes).as_object();
        EXPECT_EQ(dump.at("inputEvents"), 2 * c.tabs);
        std::map<std::string, boost::json::object> named;
        collect(dump.at("windows").at(0).at("items").as_array(), named);
        EXPECT_EQ(named.at(c.focused).at("focused"), true);
        EXPECT_EQ(named.at(c.other).at("focused"), false);
    }
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry::testing
