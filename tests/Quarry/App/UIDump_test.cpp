#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <string>
#include <vector>

#include <boost/json.hpp>

#include "QuarryEngine/Platform/Files.h"
#include "QuarryEngine/Platform/Subprocess.h"
#include "tests/Quarry/support/AppProcess.h"
#include "tests/support/TemporaryHome.h"

namespace quarry::testing {
namespace {
namespace QUARRY_UNIT {

namespace fs = std::filesystem;

// The view harness offscreen in `home`, writing its dump to `dump`.
auto runHarness(const TemporaryHome& home, std::vector<std::string> arguments,
                const fs::path& dump) {
    Subprocess::Options options;
    options.executable = QUARRY_VIEW_HARNESS_PATH;
    options.arguments = std::move(arguments);
    options.environment = childEnvironment(home.programEnvironment(
        {{"QT_QPA_PLATFORM", "offscreen"}, {"QUARRY_UI_DUMP", dump.string()}}));
    Subprocess::RunOptions run;
    run.timeout = std::chrono::seconds(60);
    return Subprocess::run(options, run);
}

// The harness shows one QML file over fixture properties and writes what it shows.
boost::json::object dumpOf(const TemporaryHome& home, const fs::path& qml,
                           const std::string& properties) {
    const auto fixture = home.base() / "fixture.json";
    std::ofstream(fixture) << properties;
    const auto dump = home.base() / "dump.json";
    const auto result = runHarness(
        home, {qml.string(), "--properties", fixture.string(), "--exit-after-dump"}, dump);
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

// A binary PPM image's pixels: its width, height and RGB bytes row by row.
struct Picture {
    int width = 0, height = 0;
    std::string rgb;
    // The pixel's red, green and blue, packed as 0xRRGGBB; -1 outside the picture.
    long at(double x, double y) const {
        const int px = static_cast<int>(x), py = static_cast<int>(y);
        if (px < 0 || py < 0 || px >= width || py >= height) return -1;
        const auto i = static_cast<std::size_t>((py * width + px) * 3);
        return (static_cast<unsigned char>(rgb[i]) << 16) |
               (static_cast<unsigned char>(rgb[i + 1]) << 8) |
               static_cast<unsigned char>(rgb[i + 2]);
    }
};

Picture pictureOf(const std::string& bytes) {
    Picture out;
    std::size_t at = 0;
    const auto token = [&] {
        while (at < bytes.size() &&
               (std::isspace(static_cast<unsigned char>(bytes[at])) || bytes[at] == '#')) {
            if (bytes[at] == '#')
                while (at < bytes.size() && bytes[at] != '\n') ++at;
            else
                ++at;
        }
        const auto from = at;
        while (at < bytes.size() && !std::isspace(static_cast<unsigned char>(bytes[at]))) ++at;
        return bytes.substr(from, at - from);
    };
    if (token() != "P6") return out;
    out.width = std::stoi(token());
    out.height = std::stoi(token());
    (void)token();
    out.rgb = bytes.substr(at + 1);
    if (out.rgb.size() < static_cast<std::size_t>(out.width * out.height * 3)) out = {};
    return out;
}

// The first dump of a window is written after its first frame, so an item is described where
// it is drawn: here a marker that its layout places just before that frame, read back from the
// window as drawn right after the dump.
TEST(UIDump, TheFirstDumpPlacesItemsWhereTheFirstFrameDrewThem) {
    TemporaryHome home;
    const auto dump = home.base() / "dump.json";
    const auto grab = home.base() / "grab.ppm";
    Subprocess::Options options;
    options.executable = QUARRY_VIEW_HARNESS_PATH;
    options.arguments = {
        (fs::path(QUARRY_SOURCE_DIR) / "tests/Quarry/App/fixtures/FirstFrameProbe.qml").string(),
        "--exit-after-dump"};
    options.environment =
        childEnvironment(home.programEnvironment({{"QT_QPA_PLATFORM", "offscreen"},
                                                  {"QUARRY_UI_DUMP", dump.string()},
                                                  {"QUARRY_HARNESS_GRAB", grab.string()}}));
    Subprocess::RunOptions run;
    run.timeout = std::chrono::seconds(60);
    const auto result = Subprocess::run(options, run);
    ASSERT_EQ(result.exit.exitCode, 0) << result.standardError;
    const auto read = Files::read(dump);
    ASSERT_TRUE(read.ok());
    const auto window = boost::json::parse(read.bytes).at("windows").at(0).as_object();
    EXPECT_GE(window.at("frames").as_int64(), 1);
    std::map<std::string, boost::json::object> named;
    collect(window.at("items").as_array(), named);
    ASSERT_TRUE(named.count("marker"));
    const auto& marker = named.at("marker");
    const auto number = [&](const char* key) { return marker.at(key).to_number<double>(); };
    const auto drawn = Files::read(grab);
    ASSERT_TRUE(drawn.ok());
    const auto picture = pictureOf(drawn.bytes);
    ASSERT_EQ(picture.width, 300);
    // Red inside the marker's described place, not just outside it on either side.
    const double x = number("x"), y = number("y"), w = number("width"), h = number("height");
    EXPECT_EQ(picture.at(x + w / 2, y + h / 2), 0xff0000) << "marker at x " << x;
    EXPECT_EQ(picture.at(x + 2, y + 2), 0xff0000);
    EXPECT_EQ(picture.at(x + w - 2, y + h - 2), 0xff0000);
    EXPECT_NE(picture.at(x - 3, y + h / 2), 0xff0000);
    EXPECT_NE(picture.at(x + w + 3, y + h / 2), 0xff0000);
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
    // Each case is a harness of its own in a home of its own; they run at once.
    const Case cases[] = {{0, "first", "second"}, {1, "second", "first"}, {2, "first", "second"}};
    std::vector<std::future<void>> runs;
    for (const Case& c : cases)
        runs.push_back(std::async(std::launch::async, [&c] {
            SCOPED_TRACE(c.tabs);
            TemporaryHome home;
            const auto script = home.base() / "script.txt";
            {
                std::ofstream out(script);
                out << "wait 600\n";
                for (int i = 0; i < c.tabs; ++i) out << "key Tab\nwait 600\n";
            }
            const auto dumpPath = home.base() / "dump.json";
            const auto result = runHarness(
                home,
                {(fs::path(QUARRY_SOURCE_DIR) / "tests/Quarry/App/fixtures/FocusProbe.qml")
                     .string(),
                 "--script", script.string()},
                dumpPath);
            ASSERT_EQ(result.exit.exitCode, 0) << result.standardError;
            const auto read = Files::read(dumpPath);
            ASSERT_TRUE(read.ok());
            const auto dump = boost::json::parse(read.bytes).as_object();
            EXPECT_EQ(dump.at("inputEvents"), 2 * c.tabs);
            std::map<std::string, boost::json::object> named;
            collect(dump.at("windows").at(0).at("items").as_array(), named);
            EXPECT_EQ(named.at(c.focused).at("focused"), true);
            EXPECT_EQ(named.at(c.other).at("focused"), false);
        }));
    for (auto& run : runs) run.get();
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry::testing
