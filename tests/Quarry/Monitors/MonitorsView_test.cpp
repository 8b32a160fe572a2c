/*
 * Each test builds monitor data, hands it to a view harness as JSON properties with a small script
 * of clicks, keys, waits and dumps, and then checks the dumped items by name, text, position and
 * focus. Most tests go through a shared helper that wraps a snapshot in view models and serialises
 * them. The search test has the harness use live models over a store, and the loading test edits
 * the serialised JSON before passing it on. Dumps are files in a temporary home, so a script has
 * to finish before its dumps are read. Signals are counted from the harness run itself, not from a
 * dump.
 */
#include <gtest/gtest.h>

#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <functional>
#include <string>
#include <vector>

#include "Quarry/Monitors/MonitorSidebar.h"
#include "Quarry/Monitors/MonitorsScreenModel.h"
#include "tests/Quarry/Monitors/MonitorsFixture.h"
#include "tests/Quarry/ViewHarnessProcess.h"
#include "tests/QuarryEngine/BackendLeads/LeadsFixture.h"

// The Monitors tab in the real view harness over fixture screen models, read back through the
// UI dump.
namespace quarry::testing {
namespace {
namespace QUARRY_UNIT {

class MonitorsViewTest : public ::testing::Test {
protected:
    // The rows expected from this snapshot are ids a, b and c, named Alpha, Beta and Gamma, with
    // posts 101 and 102 in the feed. Many tests below rely on those ids and on their order.
    MonitorsSnapshot threeMonitors() { return threeMonitorsSnapshot(12); }

    // What the tab shows over the snapshot, with the selection and start given.
    boost::json::array show(MonitorsSnapshot snapshot, MonitorsStart start = {},
                            std::optional<std::string> selected = std::nullopt) {
        // Each call writes the same d.json, so the dump is read back at once, before another call
        // can take its place.
        run(std::move(snapshot), start, std::move(selected), "dump d.json\n");
        return dumpItems(home.base() / "d.json");
    }

    // Runs the view once over a snapshot and returns the harness result. The checks on the outcome
    // are EXPECTs, so a failed run is reported and the caller still goes on. The width and height
    // go both into the fixture and into the window size, so the two agree.
    ViewRun run(MonitorsSnapshot snapshot, MonitorsStart start, std::optional<std::string> selected,
                const std::string& script, int width = 1040, int height = 720) {
        MonitorsServices services;
        // A fixed clock keeps relative times the same on each run: a post made 300 seconds before
        // fixtureNow has to read "5m ago".
        services.clock = std::make_shared<FakeClock>(Timestamp::fromSeconds(fixtureNow));
        MonitorsViewModel model(MonitorsViewModel::Fixture{std::move(snapshot)},
                                unusedBackend(home), start, services);
        model.setSelectedMonitorId(selected);
        // The sidebar and the screen both take a pointer to the model, so the model is declared
        // before them and destroyed after them.
        MonitorSidebar sidebar(&model);
        MonitorsScreenModel::Parts parts;
        // With support configured, the failed-run case expects the send button and no report
        // button.
        parts.supportConfigured = [] { return true; };
        MonitorsScreenModel screen(&model, parts);
        auto harness = runViewHarness(home, "qrc:/qt/qml/Quarry/Monitors/MonitorsView.qml",
                                      monitorsViewFixture(screen, sidebar, width, height), script,
                                      std::to_string(width) + "x" + std::to_string(height));
        EXPECT_FALSE(harness.timedOut);
        EXPECT_EQ(harness.status, 0) << harness.err;
        return harness;
    }

    // GoogleTest builds a new fixture object for each test, so tests do not share a home. The runs
    // inside one test do share it.
    TemporaryHome home;
};

// Gives false both for a disabled item and for one that is not in the dump. A test that expects
// false should therefore also check that the item is there, as the empty tab does by reading the
// button's words first.
bool enabled(const boost::json::array& items, const std::string& name) {
    const auto item = findItem(items, name);
    return item && item->at("enabled").as_bool();
}

TEST_F(MonitorsViewTest, TheEmptyTabOffersTheFirstMonitor) {
    const auto items = show({});
    // Whole lists are compared, so a missing, extra or reordered text under the item fails the
    // test too.
    EXPECT_EQ(wordsOf(items, "monitors.noMonitors"),
              (std::vector<std::string>{
                  "No monitors yet",
                  "Create a monitor to start hunting X for the people you want to reach.",
                  "New monitor"}));
    EXPECT_EQ(wordsOf(items, "monitors.run"), std::vector<std::string>{"Run all"});
    EXPECT_FALSE(enabled(items, "monitors.run"));
    EXPECT_EQ(wordsOf(items, "monitors.title"), std::vector<std::string>{"All Monitors"});
    EXPECT_EQ(wordsOf(items, "monitors.subtitle"),
              std::vector<std::string>{"Strong matches across every saved monitor"});
    // With no posts the count still reads "0 posts", while the last column shows a dash and not a
    // zero.
    EXPECT_EQ(wordsOf(items, "monitors.sidebar.all"),
              (std::vector<std::string>{"All Monitors", "0 posts", "\u2014"}));
    EXPECT_TRUE(findItem(items, "monitors.sidebar.new"));
    EXPECT_TRUE(findItem(items, "monitors.sidebar.footerNew"));
    // Nothing to search yet.
    for (const char* absent : {"monitors.gear", "monitors.sparkline", "monitors.feed",
                               "monitors.grokBanner", "monitors.runError", "monitors.search"})
        EXPECT_FALSE(findItem(items, absent)) << absent;
}

TEST_F(MonitorsViewTest, ThreeMonitorsShowTheirRowsTheFeedAndTheChart) {
    const auto items = show(threeMonitors());
    EXPECT_EQ(wordsOf(items, "monitors.sidebar.all"),
              (std::vector<std::string>{"All Monitors", "2 posts", "1"}));
    EXPECT_EQ(wordsOf(items, "monitors.sidebar.a"),
              (std::vector<std::string>{"Alpha", "Hourly", "12"}));
    // Beta's failed run is told in its subtitle, after the schedule. The quota cases further down
    // change that second half.
    EXPECT_EQ(
        wordsOf(items, "monitors.sidebar.b"),
        (std::vector<std::string>{"Beta", "Two times a day \u00b7 last run failed", "\u2014"}));
    EXPECT_EQ(wordsOf(items, "monitors.sidebar.c"),
              (std::vector<std::string>{"Gamma", "Manual", "\u2014"}));
    EXPECT_EQ(wordsOf(items, "monitors.run"), std::vector<std::string>{"Run all"});
    EXPECT_TRUE(enabled(items, "monitors.run"));
    EXPECT_EQ(findItem(items, "monitors.search")->at("placeholderText"), "Search posts");
    // Both posts, in feed order, each ending in its divider, the next right below.
    const auto first = findItem(items, "monitors.row.101");
    const auto second = findItem(items, "monitors.row.102");
    // The position check below dereferences both rows, so the test stops here if either is
    // missing.
    ASSERT_TRUE(first && second);
    EXPECT_EQ(number(*second, "y"), number(*first, "y") + number(*first, "height"));
    EXPECT_TRUE(findItem(items, "monitors.row.101.unreadBar"));
    EXPECT_FALSE(findItem(items, "monitors.row.102.unreadBar"));
    // With no monitor selected, the chips name both monitors that caught the post. With Beta
    // selected, the same post lists Alpha alone.
    EXPECT_EQ(wordsOf(items, "monitors.row.102.chips"),
              (std::vector<std::string>{"from", "Alpha", "Beta"}));
    // Fourteen bars, today's the one full-height.
    for (int bar = 0; bar < 14; ++bar)
        EXPECT_TRUE(findItem(items, "monitors.sparkline.bar." + std::to_string(bar))) << bar;
    for (const char* absent : {"monitors.noMonitors", "monitors.gear", "monitors.runningBanner",
                               "monitors.runError", "monitors.grokBanner"})
        EXPECT_FALSE(findItem(items, absent)) << absent;
}

// A name of 200 characters, as a person may paste one.
std::string longName(const std::string& start) {
    // Adds the 30-character phrase until the name has at least 200 characters, then cuts it to
    // exactly 200. "Longname" has 8, so six rounds give 188 and the seventh gives 218, and the cut
    // leaves the name ending in "founder". All of it is ASCII, so bytes and characters agree.
    std::string name = start;
    while (name.size() < 200) name += " and founders hiring designers";
    return name.substr(0, 200);
}

TEST_F(MonitorsViewTest, AVeryLongNameStaysInsideTheSidebarTheHeaderAndTheFeed) {
    auto snapshot = threeMonitors();
    const auto name = longName("Longname");
    // The first monitor is the one with id "a", which the loop and the hover script below refer
    // to.
    snapshot.monitors[0].name = name;
    const std::vector<std::string> panes = {"monitors.sidebar", "monitors.row.101",
                                            "monitors.row.102"};
    // The header shows the selected monitor's name, so the long name reaches it only in the second
    // pass. The first pass covers the sidebar and the feed under "All Monitors".
    for (const auto& selected : {std::optional<std::string>(), std::optional<std::string>("a")}) {
        const auto items = show(snapshot, {}, selected);
        SCOPED_TRACE(selected.value_or("all"));
        // Without this check the next one could pass on nothing: if no long name were on screen,
        // the list of texts outside their pane would be empty as well.
        ASSERT_TRUE(findItem(items, "monitors.sidebar.a"));
        // 1040 is the default width of run(), which show() uses. If that default changes, this
        // number has to change with it.
        EXPECT_EQ(textsOutsideTheirPane(items, "Longname", panes, 1040),
                  std::vector<std::string>{});
    }
    // The name cut short in the sidebar and the header is whole in their tooltips.
    run(snapshot, {}, "a",
        "hover monitors.sidebar.a\nwait 900\ndump side.json\n"
        "hover monitors.title\nwait 900\ndump header.json\n");
    // The script hovers each item and waits before dumping, because the tooltip needs time to
    // appear. The two dumps have different file names since both come from one run and are read
    // after it ends.
    for (const auto& [dump, help] : {std::pair{"side.json", "monitors.sidebar.a.help.text"},
                                     std::pair{"header.json", "monitors.title.help.text"}}) {
        const auto tip = findItem(dumpItems(home.base() / dump), help);
        ASSERT_TRUE(tip) << help;
        EXPECT_EQ(textsOf(*tip), std::vector<std::string>{name}) << help;
    }
}

// One case per state of the screen: the run button's title, what stands above the content and
// what fills it.
TEST_F(MonitorsViewTest, TheRunButtonAndTheBannersFollowTheScreensState) {
    // One row of the table: set changes a fresh snapshot, start and selection, and the other
    // fields say what the screen must then show. Items in absent matter as much as those in shown,
    // since they prove that two states do not appear together.
    struct Case {
        const char* name;
        std::function<void(MonitorsSnapshot&, MonitorsStart&, std::optional<std::string>&)> set;
        const char* runTitle;
        bool runEnabled;
        std::vector<std::string> shown;
        std::vector<std::string> absent;
    };
    ErrorEnvelope failure{};
    failure.code = "RUN_FAILED";
    // The backticks are deliberate. The failed-run case expects the message on screen without
    // them, as "Run grok once."
    failure.message = "Grok stopped answering. Run `grok` once.";
    failure.retryable = true;
    const std::vector<Case> cases = {
        {"running with posts",
         [](auto&, auto& start, auto&) { start.isRunning = true; },
         "Stop",
         true,
         {"monitors.runningBanner", "monitors.feed"},
         {"monitors.runningBody", "monitors.runError"}},
        {"running with nothing caught yet",
         [](auto& s, auto& start, auto&) {
             // With the feed empty, the running state moves from a banner above the posts to a
             // body that fills their place.
             s.feed.clear();
             start.isRunning = true;
         },
         "Stop",
         true,
         {"monitors.runningBody"},
         {"monitors.runningBanner", "monitors.feed", "monitors.noStrongMatches"}},
        {"a monitor selected",
         [](auto&, auto&, auto& selected) { selected = "b"; },
         "Run now",
         true,
         {"monitors.gear", "monitors.row.102"},
         {"monitors.row.101"}},
        {"a failed run",
         [failure](auto&, auto& start, auto&) { start.lastRunError = failure; },
         "Run all",
         true,
         {"monitors.runError", "monitors.runError.retry", "monitors.runError.send"},
         {"monitors.grokBanner", "monitors.runError.report"}},
        {"a run out of Grok quota",
         [failure](auto&, auto& start, auto&) {
             start.lastRunError = failure;
             // Only the code differs from the failed run above, yet the error panel goes away and
             // the button reads "Try Again". The code decides this, as the message is the same.
             start.lastRunError->code = "GROK_QUOTA_EXCEEDED";
         },
         "Try Again",
         true,
         {"monitors.feed"},
         {"monitors.runError"}},
        {"paused Grok health",
         [](auto& s, auto&, auto&) {
             // The health value is created first because the flags are then set through it.
             s.grokHealth = GrokHealthStatus{};
             s.grokHealth->monitorsPaused = true;
             // This flag separates the usage limit from a spent daily budget. With it the headline
             // is "Grok usage limit reached." and the usage button is expected; the budget case
             // leaves it unset and gets the other headline.
             s.grokHealth->snapshot.quotaBlocked = true;
             // The second run is Beta's. Its quota code turns Beta's subtitle from "last run
             // failed" into "Grok limit reached", while Alpha's stays "Hourly".
             s.runs[1].errors = {ErrorEnvelope::plain("GROK_QUOTA_EXCEEDED", "limit", false)};
         },
         "Try Again",
         true,
         {"monitors.grokBanner", "monitors.grokBanner.connect", "monitors.grokBanner.usage"},
         {"monitors.runError"}},
        {"the day's Grok budget used up",
         [](auto& s, auto&, auto&) {
             s.grokHealth = GrokHealthStatus{};
             s.grokHealth->monitorsPaused = true;
         },
         "Try Again",
         true,
         {"monitors.grokBanner", "monitors.grokBanner.connect"},
         {"monitors.runError"}},
        {"a snapshot error",
         [](auto& s, auto&, auto&) { s.error = "The store is locked."; },
         "Run all",
         true,
         {"monitors.unavailable"},
         {"monitors.feed"}},
        {"nothing strong caught",
         [](auto& s, auto&, auto&) { s.feed.clear(); },
         "Run all",
         true,
         {"monitors.noStrongMatches"},
         {"monitors.feed"}},
        {"a monitor that has never run",
         [](auto&, auto&, auto& selected) { selected = "c"; },
         "Run now",
         true,
         {"monitors.neverRun", "monitors.neverRun.action"},
         {"monitors.noStrongMatches", "monitors.noCaughtPosts"}},
        {"no monitor has run yet",
         [](auto& s, auto&, auto&) {
             s.feed.clear();
             // Clearing the runs as well as the feed is what makes this "never run". With the runs
             // kept, an empty feed gives the "no strong matches" message, as in the case above.
             s.runs.clear();
         },
         "Run all",
         true,
         {"monitors.neverRun"},
         {"monitors.noStrongMatches", "monitors.noCaughtPosts"}},
        {"nothing caught at all",
         [](auto& s, auto&, auto&) {
             s.feed.clear();
             // With the match filter widened to all posts, an empty feed means that nothing was
             // caught, so the message differs from the one for strong matches.
             s.feedMatch = MonitorFeedMatch::all;
         },
         "Run all",
         true,
         {"monitors.noCaughtPosts"},
         {"monitors.noStrongMatches"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Built anew for each case, so changes made by one set function do not reach the next.
        auto snapshot = threeMonitors();
        MonitorsStart start;
        std::optional<std::string> selected;
        c.set(snapshot, start, selected);
        const auto items = show(snapshot, start, selected);
        EXPECT_EQ(wordsOf(items, "monitors.run"), std::vector<std::string>{c.runTitle});
        EXPECT_EQ(enabled(items, "monitors.run"), c.runEnabled);
        for (const auto& name : c.shown) EXPECT_TRUE(findItem(items, name)) << name;
        for (const auto& name : c.absent) EXPECT_FALSE(findItem(items, name)) << name;
        // The extra checks are picked by the case's name, compared as text through std::string and
        // not as pointers. Renaming a case in the table needs the same change here, or its extra
        // checks no longer run.
        if (std::string(c.name) == "running with posts")
            EXPECT_EQ(wordsOf(items, "monitors.runningBanner"),
                      (std::vector<std::string>{"Grok is hunting X for All Monitors",
                                                "This takes a few minutes.", "Queued"}));
        if (std::string(c.name) == "running with nothing caught yet")
            EXPECT_EQ(
                wordsOf(items, "monitors.runningBody.thoughts"),
                std::vector<std::string>{"Connecting to Grok and composing your search\u2026"});
        if (std::string(c.name) == "a failed run")
            EXPECT_EQ(wordsOf(items, "monitors.runError"),
                      (std::vector<std::string>{"Grok stopped answering. Run grok once.", "Retry",
                                                "Send report to support"}));
        if (std::string(c.name) == "paused Grok health") {
            EXPECT_EQ(wordsOf(items, "monitors.grokBanner.headline"),
                      std::vector<std::string>{"Grok usage limit reached."});
            EXPECT_EQ(wordsOf(items, "monitors.sidebar.b.subtitle"),
                      std::vector<std::string>{"Two times a day \u00b7 Grok limit reached"});
            EXPECT_EQ(wordsOf(items, "monitors.sidebar.a.subtitle"),
                      std::vector<std::string>{"Hourly"});
        }
        if (std::string(c.name) == "the day's Grok budget used up") {
            EXPECT_EQ(wordsOf(items, "monitors.grokBanner.headline"),
                      std::vector<std::string>{
                          "Today's Grok budget is used up. Runs start again tomorrow."});
            // Beta's run keeps its ordinary failure in this case, so its subtitle does not mention
            // the Grok limit even though the monitors are paused.
            EXPECT_EQ(wordsOf(items, "monitors.sidebar.b.subtitle"),
                      std::vector<std::string>{"Two times a day \u00b7 last run failed"});
        }
        if (std::string(c.name) == "a monitor that has never run")
            EXPECT_EQ(wordsOf(items, "monitors.neverRun"),
                      (std::vector<std::string>{
                          "Not run yet",
                          "Nothing has been hunted here yet. Run it now to see what Grok catches.",
                          "Run now"}));
        if (std::string(c.name) == "a snapshot error")
            EXPECT_EQ(wordsOf(items, "monitors.unavailable"),
                      (std::vector<std::string>{"Monitors unavailable", "The store is locked."}));
        if (std::string(c.name) == "a monitor selected") {
            EXPECT_EQ(wordsOf(items, "monitors.title"), std::vector<std::string>{"Beta"});
            // The selected monitor is left out of its own chips, and the lead word changes from
            // "from" to "also in".
            EXPECT_EQ(wordsOf(items, "monitors.row.102.chips"),
                      (std::vector<std::string>{"also in", "Alpha"}));
        }
    }
}

// In a narrow window the sidebar is a drawer over the feed: its button opens it with the focus
// on the selected row, Escape closes it and gives the focus back, and choosing a monitor in it
// closes it. A wide window has the sidebar and no button.
TEST_F(MonitorsViewTest, ANarrowWindowFoldsTheSidebarIntoADrawer) {
    (void)run(threeMonitors(), {}, std::nullopt,
              "dump folded.json\nclick monitors.sidebarToggle\ndump open.json\n"
              "key Escape\ndump closed.json\nclick monitors.sidebarToggle\n"
              "click monitors.sidebar.b\ndump chosen.json\n",
              800, 600);
    // All four dumps come from one session, so each step starts from the state the last one left.
    // The script opens the drawer again after Escape so that choosing a monitor is tried on an
    // open drawer.
    const auto folded = dumpItems(home.base() / "folded.json");
    EXPECT_FALSE(findItem(folded, "monitors.sidebar"));
    ASSERT_TRUE(findItem(folded, "monitors.sidebarToggle"));
    // With the sidebar folded away, the title has to start near the window's left edge, not to the
    // right of a sidebar column.
    EXPECT_LT(number(*findItem(folded, "monitors.title"), "x"), 60);
    const auto open = dumpItems(home.base() / "open.json");
    ASSERT_TRUE(findItem(open, "monitors.sidebar"));
    EXPECT_TRUE(findItem(open, "monitors.sidebar.b"));
    // No monitor is selected in this run, so the selected row is "All Monitors".
    EXPECT_EQ(findItem(open, "monitors.sidebar.all")->at("focused"), true);
    const auto closed = dumpItems(home.base() / "closed.json");
    EXPECT_FALSE(findItem(closed, "monitors.sidebar"));
    EXPECT_EQ(findItem(closed, "monitors.sidebarToggle")->at("focused"), true);
    const auto chosen = dumpItems(home.base() / "chosen.json");
    EXPECT_FALSE(findItem(chosen, "monitors.sidebar"));

    // The same snapshot at the default width of 1040. Together with the 800 above, this places the
    // fold somewhere between those widths without fixing the exact point.
    const auto wide = show(threeMonitors());
    EXPECT_TRUE(findItem(wide, "monitors.sidebar"));
    EXPECT_FALSE(findItem(wide, "monitors.sidebarToggle"));
}

// Over the real screen model and a store: Ctrl+F reaches the feed's search, the posts follow
// the words typed once the typing pauses (text or author, case aside) with the count beside,
// words that find nothing say so, Escape clears the words and then leaves for the posts, and
// Tab goes on from the field to the posts.
TEST(MonitorsViewSearch, TypedWordsNarrowTheFeedAndEscapeClearsThenLeaves) {
    BackendFixture fixture;
    savedMonitor(*fixture.leadStore, "m1", "Design");
    // The words are chosen so that "widg" finds the first post by its text, despite the capitals,
    // and the third by its author, widgetco. The second has it in neither, and "zq" is in none of
    // them.
    catchPost(*fixture.leadStore, "m1", {"2001", "ana", "Who makes WIDGETS?", 5000});
    catchPost(*fixture.leadStore, "m1", {"2002", "bo", "any roaster near me?", 5100});
    catchPost(*fixture.leadStore, "m1", {"2003", "widgetco", "hiring now", 5200});
    // In place of a serialised snapshot, these entries name the live models the harness has to
    // provide. The posts saved above are the data they show.
    const QJsonObject properties{
        {"screen", QJsonObject{{"$liveModel", "MonitorsScreenModel"}, {"now", 6000}}},
        {"sidebar", QJsonObject{{"$liveModel", "MonitorSidebar"}}},
        {"width", 1100},
        {"height", 720}};
    // The script is one session and its waits matter. The typing dump follows the last key at
    // once, before the pause ends, and the found dump comes after a wait of 800. When Ctrl+F
    // returns to a field that holds "widg", the keys z and q must replace it: the later message
    // quotes "zq" and not "widgzq".
    const auto ran =
        runViewHarness(fixture.home, "qrc:/qt/qml/Quarry/Monitors/MonitorsView.qml",
                       QJsonDocument(properties).toJson(QJsonDocument::Compact).toStdString(),
                       "click monitors.sidebar.m1\nwait 400\nkey Ctrl+F\ndump focus.json\n"
                       "key w\nkey i\nkey d\nkey g\ndump typing.json\nwait 800\ndump found.json\n"
                       "key Tab\ndump clearing.json\nkey Tab\ndump tabbed.json\nkey Ctrl+F\nkey "
                       "z\nkey q\nwait 800\ndump none.json\n"
                       "key Escape\nwait 800\ndump cleared.json\nkey Escape\ndump left.json\n",
                       "1100x720");
    // These are ASSERTs because the dumps read below mean nothing if the script did not run to its
    // end.
    ASSERT_FALSE(ran.timedOut);
    ASSERT_EQ(ran.status, 0) << ran.err;
    const auto dumped = [&](const char* name) { return dumpItems(fixture.home.base() / name); };
    const std::vector<std::string> rows = {"monitors.row.2001", "monitors.row.2002",
                                           "monitors.row.2003"};
    // Results come in the order of the rows list, not in screen order, so comparisons with it
    // prove which posts are shown and not how they are sorted.
    const auto shownRows = [&](const boost::json::array& items) {
        std::vector<std::string> out;
        for (const auto& row : rows)
            if (findItem(items, row)) out.push_back(row);
        return out;
    };

    const auto focus = dumped("focus.json");
    EXPECT_EQ(findItem(focus, "monitors.search")->at("focused"), true);
    EXPECT_EQ(shownRows(focus), rows);
    // Until the typing pauses, the feed stays as it was.
    EXPECT_EQ(shownRows(dumped("typing.json")), rows);
    const auto found = dumped("found.json");
    EXPECT_EQ(shownRows(found),
              (std::vector<std::string>{"monitors.row.2001", "monitors.row.2003"}));
    EXPECT_EQ(wordsOf(found, "monitors.search.summary"),
              std::vector<std::string>{"2 posts match \u201Cwidg\u201D"});
    EXPECT_TRUE(findItem(found, "monitors.search.clear"));
    // In reading order: the field, its clear button, the posts.
    EXPECT_TRUE(focusWithin(dumped("clearing.json"), "monitors.search.clear"));
    EXPECT_TRUE(focusWithin(dumped("tabbed.json"), "monitors.feed"));

    const auto none = dumped("none.json");
    EXPECT_EQ(shownRows(none), std::vector<std::string>{});
    EXPECT_EQ(wordsOf(none, "monitors.noSearchMatches"),
              (std::vector<std::string>{"No posts match your search",
                                        "No post here has \u201Czq\u201D in its text or its "
                                        "author's name. Clear the search to see every post again.",
                                        "Clear search"}));
    // An empty search result must not be mistaken for an empty feed, which has its own message.
    EXPECT_FALSE(findItem(none, "monitors.noCaughtPosts"));

    // The first Escape only empties the field: all three posts are back after the wait and the
    // focus stays put. The second Escape, now on an empty field, moves the focus to the posts.
    const auto cleared = dumped("cleared.json");
    EXPECT_EQ(shownRows(cleared), rows);
    EXPECT_EQ(findItem(cleared, "monitors.search")->at("text"), "");
    EXPECT_EQ(findItem(cleared, "monitors.search")->at("focused"), true);
    EXPECT_FALSE(findItem(cleared, "monitors.search.clear"));
    const auto left = dumped("left.json");
    EXPECT_TRUE(focusWithin(left, "monitors.feed"));
    EXPECT_EQ(findItem(left, "monitors.search")->at("focused"), false);
}

// The editor is the shell's: the tab only asks for it, for the selected monitor or a new one.
TEST_F(MonitorsViewTest, TheGearAndNewMonitorAskForTheEditor) {
    // The watch line goes first in each script, so that it is in place before any click. The count
    // line then reports the total to signalCount.
    const std::string watch = "watch monitorsView openEditor\n";
    const auto gear = run(threeMonitors(), {}, "b",
                          watch + "click monitors.gear\ncount monitorsView openEditor\n");
    EXPECT_EQ(signalCount(gear, "monitorsView", "openEditor"), 1);
    // An empty tab offers three ways to create a monitor: the button in the message, the one in
    // the sidebar and the one in its footer. Each has to ask for the editor, hence 3.
    const auto empty =
        run({}, {}, std::nullopt,
            watch + "click monitors.noMonitors.action\nclick monitors.sidebar.new\n"
                    "click monitors.sidebar.footerNew\ncount monitorsView openEditor\n");
    EXPECT_EQ(signalCount(empty, "monitorsView", "openEditor"), 3);
}

// What the tab shows while a live screen's first load runs, and a row whose post has not been
// read yet: the loading state instead of any message, and a plain placeholder in the row's
// place with the rows around it as they are.
TEST_F(MonitorsViewTest, TheLoadingStateAndARowNotYetReadShowAsSuch) {
    // The models are built here and not through run(), because each case has to edit the
    // serialised fixture before the harness gets it.
    MonitorsServices services;
    services.clock = std::make_shared<FakeClock>(Timestamp::fromSeconds(fixtureNow));
    MonitorsViewModel model(MonitorsViewModel::Fixture{threeMonitors()}, unusedBackend(home), {},
                            services);
    MonitorSidebar sidebar(&model);
    MonitorsScreenModel screen(&model, {});
    struct Case {
        const char* name;
        // Receives only the "screen" object of the fixture, already parsed, and changes it in
        // place.
        std::function<void(boost::json::object& screen)> change;
        std::vector<std::string> shown, absent;
    };
    const std::vector<Case> cases{
        {"loading",
         [](auto& s) {
             // The state is written as its number, because the enum has to go through JSON.
             s["contentState"] = static_cast<int>(MonitorsScreenModel::ContentState::Loading);
         },
         {"monitors.loading"},
         {"monitors.feed", "monitors.noCaughtPosts", "monitors.neverRun", "monitors.row.101"}},
        {"placeholder",
         [](auto& s) {
             // Index 1 is post 102, the second in feed order. Row 101 stays loaded, so the test
             // can tell that only the unread row becomes a placeholder.
             auto& row = s["feed"].as_object()["$listModel"].as_array()[1].as_object();
             row["loaded"] = false;
             row["name"] = "";
         },
         {"monitors.feed", "monitors.row.101", "monitors.placeholder.102"},
         {"monitors.loading", "monitors.row.102", "monitors.placeholder.102.star"}},
    };
    // The last case's dump.
    boost::json::array placeholderDump;
    for (const auto& c : cases) {
        // Parsed afresh for each case, so the loading state set by the first does not carry over
        // into the second.
        auto fixture = boost::json::parse(monitorsViewFixture(screen, sidebar, 1040, 720));
        c.change(fixture.as_object()["screen"].as_object());
        const auto harness =
            runViewHarness(home, "qrc:/qt/qml/Quarry/Monitors/MonitorsView.qml",
                           boost::json::serialize(fixture), "dump d.json\n", "1040x720");
        ASSERT_EQ(harness.status, 0) << c.name << harness.err;
        const auto items = dumpItems(home.base() / "d.json");
        for (const auto& name : c.shown) EXPECT_TRUE(findItem(items, name)) << c.name << name;
        for (const auto& name : c.absent) EXPECT_FALSE(findItem(items, name)) << c.name << name;
        placeholderDump = items;
    }
    // The placeholder stands where the row would, as high as a row.
    const auto& items = placeholderDump;
    const auto first = findItem(items, "monitors.row.101");
    const auto placeholder = findItem(items, "monitors.placeholder.102");
    ASSERT_TRUE(first && placeholder);
    EXPECT_EQ(number(*placeholder, "y"), number(*first, "y") + number(*first, "height"));
    EXPECT_GE(number(*placeholder, "height"), 100);
}

TEST_F(MonitorsViewTest, ACaughtPostRowShowsEveryPartItHasAndNoneItLacks) {
    auto snapshot = threeMonitors();
    // A reference into the snapshot, so the lines below fill in the first post directly. The
    // second post is left as it is and serves as the bare row at the end.
    auto& full = snapshot.feed[0];
    full.caughtPost.post.displayName = "Ana Lee";
    full.caughtPost.post.verified = true;
    // Follower counts are written in full with a thousands separator, as "1,234 followers", unlike
    // the shortened numbers in the metrics.
    full.caughtPost.post.authorFollowers = 1234;
    full.caughtPost.post.postedAt = Timestamp::fromSeconds(fixtureNow - 300);
    full.caughtPost.post.text = "Die STRASSE needs a designer";
    // The terms differ from the post in case, and "straße" has six letters where "STRASSE" has
    // seven. Whatever is done with the matches, the text has to come out exactly as it was
    // written.
    full.caughtPost.matchedTerms = {"straße", "Designer"};
    // The handle already carries its "@", and the reply line must show only one.
    full.caughtPost.post.replyToHandle = "@some_founder";
    // 9,999 rounds up to "10K".
    full.caughtPost.post.likes = 9'999;
    // A count of zero is a known value and is shown as "0". The metrics hold just these two words,
    // so counts that were not set leave no gap.
    full.caughtPost.post.views = 0;
    TweetMedia picture{};
    picture.id = "m1";
    picture.kind = TweetMediaKind::image;
    picture.url = "http://insecure.example/a.jpg";
    full.caughtPost.post.media = {picture};
    full.caughtPost.matchReason = "Hiring a designer now";
    full.caughtPost.sourceQuote = "needs a designer";
    full.caughtPost.starred = true;
    // The memory line joins this count and the star set above into "seen 2x", a dot and "starred".
    full.memory.seenCount = 2;
    const auto items = show(snapshot);
    EXPECT_EQ(wordsOf(items, "monitors.row.101.name"), std::vector<std::string>{"Ana Lee"});
    EXPECT_EQ(wordsOf(items, "monitors.row.101.handle"), std::vector<std::string>{"@ana"});
    EXPECT_EQ(wordsOf(items, "monitors.row.101.followers"),
              std::vector<std::string>{"1,234 followers"});
    EXPECT_EQ(wordsOf(items, "monitors.row.101.time"), std::vector<std::string>{"5m ago"});
    EXPECT_EQ(wordsOf(items, "monitors.row.101.replyLine"),
              std::vector<std::string>{"replying to @some_founder"});
    EXPECT_EQ(wordsOf(items, "monitors.row.101.text"),
              std::vector<std::string>{"Die STRASSE needs a designer"});
    EXPECT_EQ(wordsOf(items, "monitors.row.101.reason"),
              std::vector<std::string>{"Hiring a designer now"});
    EXPECT_EQ(wordsOf(items, "monitors.row.101.quote"),
              std::vector<std::string>{"Grok: \u201cneeds a designer\u201d"});
    EXPECT_EQ(wordsOf(items, "monitors.row.101.memory"),
              (std::vector<std::string>{"seen 2x", "\u00b7", "starred"}));
    EXPECT_EQ(wordsOf(items, "monitors.row.101.metrics"), (std::vector<std::string>{"10K", "0"}));
    EXPECT_TRUE(findItem(items, "monitors.row.101.verified"));
    EXPECT_TRUE(findItem(items, "monitors.row.101.inLeadInbox"));
    EXPECT_TRUE(findItem(items, "monitors.row.101.hide"));
    // The insecure picture is not fetched: its tile keeps the placeholder.
    EXPECT_TRUE(findItem(items, "monitors.row.101.media.0.placeholder"));

    // The bare row: seen, with nothing optional; with no display name its handle shows once.
    EXPECT_EQ(wordsOf(items, "monitors.row.102.name"), std::vector<std::string>{"@ben"});
    // Each optional part is looked up by its suffix under row 102. The handle is on the list
    // because the name already shows "@ben", so a separate handle would repeat it.
    for (const char* part : {"handle", "verified", "followers", "time", "replyLine", "reason",
                             "quote", "memory", "inLeadInbox", "unreadDot", "media.0"})
        EXPECT_FALSE(findItem(items, std::string("monitors.row.102.") + part)) << part;
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry::testing
