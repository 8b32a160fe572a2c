/*
 * Checks the kit gallery by the items it reports rather than by pixels. One test runs the
 * gallery's QML in the view harness with a short script, then reads two JSON dumps, one taken
 * before a click and one after, and checks names, texts and geometry. The other starts the real
 * app with a switch, polls for the dump file named in its environment, and looks for a few of the
 * same items. Each test works in its own temporary home, where its dumps land.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <string>
#include <thread>

#include "QuarryEngine/Platform/Subprocess.h"
#include "tests/Quarry/ViewHarnessProcess.h"
#include "tests/Quarry/support/AppProcess.h"
#include "tests/support/TemporaryHome.h"

// The kit gallery, as the harness and the app's hidden switch show it.
namespace quarry {
namespace {
namespace QUARRY_UNIT {

using namespace quarry::testing;

// These must all be present in the first dump, before any click, so the open dropdown's list
// counts as a piece in its own right. A new piece goes unchecked by name until it is added here.
const char* const galleryPieces[] = {
    "gallery.button.primary",
    "gallery.button.secondary",
    "gallery.button.ghost",
    "gallery.button.warn",
    "gallery.button.warn.disabled",
    "gallery.primaryButton",
    "gallery.primaryButton.disabled",
    "gallery.brandMark.none",
    "gallery.brandMark.on",
    "gallery.brandMark.pulse",
    "gallery.toggle.off",
    "gallery.toggle.on",
    "gallery.toggle.long",
    "gallery.disclosure.closed",
    "gallery.disclosure.open",
    "gallery.eyebrow",
    "gallery.liveDot.live",
    "gallery.liveDot.idle",
    "gallery.liveDot.accent",
    "gallery.liveDot.warn",
    "gallery.spinner",
    "gallery.liveThoughts",
    "gallery.liveThoughts.placeholder",
    "gallery.segmented",
    "gallery.segmented.none",
    "gallery.dropdown",
    "gallery.dropdown.open.list",
    "gallery.segmentedPicker",
    "gallery.segmentedPicker.none",
    "gallery.stateMessage",
    "gallery.stateMessage.action",
    "gallery.flowLayout",
    "gallery.flowLayoutCompat",
    "gallery.flowLayout.unbounded",
};

TEST(KitGallery, ShowsEveryPieceWithItsSymbolsAndLaysOutItsFlows) {
    TemporaryHome home;
    // The script's order matters: d.json records the disclosure still closed, and opened.json the
    // same gallery after the click. The last checks compare the two.
    const auto run = runViewHarness(home, kitFile("KitGallery.qml"), "{}",
                                    "dump d.json\nclick gallery.disclosure.closed.header\n"
                                    "dump opened.json\n",
                                    "1400x1000");
    ASSERT_EQ(run.status, 0) << run.err;
    const auto items = dumpItems(home.base() / "d.json");
    // EXPECT rather than ASSERT, so one run names every missing piece.
    for (const auto* name : galleryPieces) EXPECT_TRUE(findItem(items, name)) << name;

    // Every symbol drew ink: the font is loaded and each name has a glyph.
    int symbols = 0;
    eachItem(items, [&](const boost::json::object& item) {
        if (item.at("type") != "QYSymbol") return;
        ++symbols;
        EXPECT_GT(number(item, "width"), 0) << boost::json::serialize(item);
    });
    // Without a minimum, the loop above would pass on a dump that held no symbols at all.
    EXPECT_GE(symbols, 10);

    EXPECT_EQ(textsOf(*findItem(items, "gallery.eyebrow")).back(), "DESCRIBE WHO TO FIND");

    // The brand mark's sizes follow its height, and its ring does not change its size.
    const auto none = *findItem(items, "gallery.brandMark.none");
    for (const auto* ring : {"gallery.brandMark.on", "gallery.brandMark.pulse"}) {
        EXPECT_EQ(number(*findItem(items, ring), "width"), number(none, "width")) << ring;
        EXPECT_EQ(number(*findItem(items, ring), "height"), 22) << ring;
    }
    // At height 22 the dot is 0.27 of the height, 22 * 0.27 = 5.94, and the ring is about 2.1
    // times the dot.
    EXPECT_NEAR(number(*findItem(items, "gallery.brandMark.on.dot"), "width"), 5.94, 0.01);
    EXPECT_NEAR(number(*findItem(items, "gallery.brandMark.on.ring"), "width"), 12.47, 0.01);

    // Unbounded, the flow is its chips plus a gap after each, the last one's included.
    const auto unbounded = *findItem(items, "gallery.flowLayout.unbounded");
    double chips = 0;
    int count = 0;
    for (const auto& chip : unbounded.at("items").as_array()) {
        const auto& object = chip.as_object();
        // A chip sharing the flow's own y has not wrapped, so this holds all of them to a single
        // row.
        EXPECT_EQ(number(object, "y"), number(unbounded, "y"));
        chips += number(object, "width");
        ++count;
    }
    EXPECT_EQ(count, 3);
    // Three chips give three gaps of 6, so the flow is 18 wider than its chips, not 12.
    EXPECT_NEAR(number(unbounded, "width"), chips + 3 * 6, 0.01);

    // The chips' flow in 220: rows 26 high, 6 apart, starting at the leading edge.
    const auto compat = *findItem(items, "gallery.flowLayoutCompat");
    EXPECT_EQ(number(compat, "width"), 220);
    // Offsets are taken from the flow's top, and the set folds chips of one row into one entry, so
    // its size is the number of rows.
    std::set<double> rows;
    for (const auto& chip : compat.at("items").as_array()) {
        const auto& object = chip.as_object();
        rows.insert(number(object, "y") - number(compat, "y"));
        EXPECT_LE(number(object, "x") + number(object, "width"), number(compat, "x") + 220);
    }
    EXPECT_EQ(rows, (std::set<double>{0, 32}));
    // Two rows of 26 and one gap of 6 make 58; unlike the width above, the height has no trailing
    // gap.
    EXPECT_EQ(number(compat, "height"), 58);

    // A click anywhere on a disclosure's header opens it.
    EXPECT_FALSE(findItem(items, "gallery.disclosure.closed.content"));
    const auto opened = dumpItems(home.base() / "opened.json");
    const auto content = findItem(opened, "gallery.disclosure.closed.content");
    // Stops here if the click opened nothing, since the next lines dereference the content.
    ASSERT_TRUE(content);
    // The gallery's caption is a text of its own type.
    const auto& caption = content->at("items").as_array().at(0).as_object();
    EXPECT_EQ(caption.at("text"), "Language, post type and minimums.");
    EXPECT_EQ(findItem(opened, "gallery.disclosure.closed")->at("checked"), true);
}

TEST(KitGallery, TheAppShowsItBehindItsHiddenSwitch) {
    TemporaryHome home;
    const auto dump = home.base() / "app-dump.json";
    Subprocess::Options options;
    options.executable = QUARRY_APP_PATH;
    options.arguments = {"--kit-gallery"};
    // The offscreen platform lets the app run without a display, and QUARRY_UI_DUMP carries the
    // same path that the loop below polls.
    options.environment = childEnvironment(
        home.programEnvironment({{"QT_QPA_PLATFORM", "offscreen"},
                                 {"QUARRY_REDUCE_MOTION", "1"},
                                 {"QUARRY_UI_DUMP", dump.string()},
                                 {"XDG_RUNTIME_DIR", home.base().string()},
                                 {"XDG_CONFIG_HOME", (home.home() / ".config").string()}}));
    auto spawned = Subprocess::spawn(options);
    ASSERT_TRUE(spawned.ok());
    auto& app = spawned.value();

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    std::optional<boost::json::array> items;
    // Ends on the first of three events: the dump is read, 60 seconds pass, or tryWait reports
    // something. An app that dies early therefore fails the test at once instead of using up the
    // deadline.
    while (!items && std::chrono::steady_clock::now() < deadline && !app.tryWait()) {
        // This read only tells whether the file can be read yet; dumpItems then reads and parses
        // it by path.
        const auto read = Files::read(dump);
        if (read.ok())
            items = dumpItems(dump);
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    // Comes before the assertion because a failed ASSERT returns from the test, and the app must
    // be told to stop in that case too.
    app.terminate();
    ASSERT_TRUE(items) << "the app wrote no dump";
    EXPECT_TRUE(findItem(*items, "kitGallery"));
    EXPECT_TRUE(findItem(*items, "gallery.dropdown"));
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry
