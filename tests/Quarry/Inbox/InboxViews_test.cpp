/*
 * Renders the lead inbox and the reply drawer in a separate harness process and checks the JSON
 * dumps that a script of clicks, keys and waits leaves behind. For the inbox, the harness builds
 * its own model over the test's home folder, so leads have to be in the store before a script
 * runs, and writes made by clicks can be read back afterwards. For the reply drawer, the model
 * lives in the test and only a snapshot of its properties is passed on, so the view is rendered
 * anew after each change. Clocks are fixed, which keeps ages such as "16m" the same on each run.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QMetaProperty>
#include <QtCore/QVariantMap>

#include "Quarry/Inbox/LeadInboxRowsModel.h"
#include "Quarry/Inbox/LeadInboxViewModel.h"
#include "Quarry/Platform/AsyncBridge.h"
#include "Quarry/Platform/FakePasteboard.h"
#include "Quarry/Platform/FakeUrlOpener.h"
#include "Quarry/Reply/ReplyDrawerModel.h"
#include "QuarryCore/Reply/ReplyDraftGenerationRequest.h"
#include "QuarryCore/Text/Text.h"
#include "QuarryCore/Voice/VoiceBootstrapRequest.h"
#include "QuarryEngine/Backend/LeadService.h"
#include "tests/Quarry/AppTestSupport.h"
#include "tests/Quarry/ViewHarnessProcess.h"
#include "tests/QuarryEngine/BackendLeads/LeadsFixture.h"

// The lead inbox and the reply drawer in the real view harness, over what their real models
// publish in a fresh QUARRY_HOME, read back through the UI dump.
namespace quarry {
namespace {
namespace QUARRY_UNIT {

using namespace quarry::testing;

// Every property a model publishes, its lists as their rows, each fetched first.
QVariantMap published(const QObject& model) {
    QVariantMap out;
    const auto* meta = model.metaObject();
    // Starts after the inherited properties, so QObject's own objectName does not end up in the
    // fixture.
    for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i) {
        const auto property = meta->property(i);
        auto value = property.read(&model);
        if (auto* list = qobject_cast<LeadInboxRowsModel*>(value.value<QObject*>())) {
            // Reading a row is what makes the list fetch it, so this pass throws its results away.
            // The rows are read again once the fetches have been answered.
            for (int r = 0; r < list->rowCount(); ++r) (void)rowRoles(*list, r);
            EXPECT_TRUE(waitUntil([&] { return !list->isFetching(); }));
            QVariantList rows;
            for (int r = 0; r < list->rowCount(); ++r) rows << rowRoles(*list, r);
            value = rows;
        }
        // A value that is not a list of rows goes through unchanged; it must be something JSON can
        // hold to reach the view.
        out[QString::fromUtf8(property.name())] = value;
    }
    return out;
}

// Its loads and row fetches answered.
bool settled(const LeadInboxViewModel& model) {
    return waitUntil([&] { return !model.isLoading(); });
}

// The view as large as the window, as the shell gives it its place, driven by `script`.
void drive(const TemporaryHome& home, const std::string& qml, QVariantMap properties,
           const std::string& size, const std::string& script) {
    // "1100x720" splits at the x into a width of 1100 and a height of 720. The map was passed by
    // value, so the caller's properties do not gain these two entries.
    const auto x = size.find('x');
    properties["width"] = std::stoi(size.substr(0, x));
    properties["height"] = std::stoi(size.substr(x + 1));
    const auto fixture =
        QJsonDocument(QJsonObject::fromVariantMap(properties)).toJson(QJsonDocument::Compact);
    auto run =
        runViewHarness(home, "qrc:/qt/qml/Quarry/" + qml, fixture.toStdString(), script, size);
    // These checks do not stop the test, so a harness that failed is reported here, with its error
    // output, ahead of the failures that follow from a missing dump.
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(run.status, 0) << run.err;
}

boost::json::array shown(const TemporaryHome& home, const std::string& qml,
                         const QVariantMap& properties, const std::string& size) {
    // Each call writes the same d.json, so keep the returned items if an earlier state is still
    // needed.
    drive(home, qml, properties, size, "dump d.json\n");
    return dumpItems(home.base() / "d.json");
}

// Whether the item `outer` shows an item named `inner`.
bool holds(const boost::json::array& items, const std::string& outer, const std::string& inner) {
    const auto item = findItem(items, outer);
    // A missing outer item and one without children both give false. A negative check therefore
    // needs another one to show that the outer item is there.
    if (!item || !item->if_contains("items")) return false;
    return findItem(item->at("items").as_array(), inner).has_value();
}

// The inbox's view takes its real model: the harness makes one over this QUARRY_HOME, its
// clock at the test's, its string properties set from `set`.
QVariantMap liveInbox(const QVariantMap& set = {}) {
    // The time must match the 10'000 seconds of the fixture's clock, or the ages in the view would
    // disagree with the times that the tests seed.
    return {{"$liveModel", "LeadInboxViewModel"}, {"now", 10'000}, {"set", set}};
}

class InboxViewsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Set before a test first asks the fixture for its backend. The clock is read on each
        // call, so a test that moves it would move the backend's time too.
        fixture.configuration.clock = [this] { return clock->now(); };
        savedMonitor(*fixture.leadStore, "m1", "Design");
        savedMonitor(*fixture.leadStore, "m2", "Hiring");
    }

    // The reply property gets an empty map, as no test of this fixture goes on to the drawer
    // itself.
    QVariantMap properties(const QVariantMap& set = {}) const {
        return {{"model", liveInbox(set)}, {"reply", QVariantMap{}}};
    }
    boost::json::array inbox(const QVariantMap& set = {}) {
        return shown(fixture.home, "Inbox/LeadInboxView.qml", properties(set), "1100x720");
    }
    // Runs `script` over the live inbox; its dumps land in the home's base folder.
    ViewRun run(const std::string& script, const QVariantMap& set = {}, int width = 1100,
                int height = 720) {
        // Takes the size as numbers so that the view and the window get the same one, and returns
        // the run so that values printed by `read` commands can be looked up.
        QJsonObject fixtureProperties = QJsonObject::fromVariantMap(properties(set));
        fixtureProperties["width"] = width;
        fixtureProperties["height"] = height;
        auto ran = runViewHarness(
            fixture.home, "qrc:/qt/qml/Quarry/Inbox/LeadInboxView.qml",
            QJsonDocument(fixtureProperties).toJson(QJsonDocument::Compact).toStdString(), script,
            std::to_string(width) + "x" + std::to_string(height));
        EXPECT_FALSE(ran.timedOut);
        EXPECT_EQ(ran.status, 0) << ran.err;
        return ran;
    }
    boost::json::array dumped(const std::string& name) const {
        return dumpItems(fixture.home.base() / name);
    }

    BackendFixture fixture;
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>(sinceEpoch(10'000));
};

TEST_F(InboxViewsTest, AnEmptyInboxAndASearchThatMatchesNothingSayWhy) {
    auto items = inbox();
    EXPECT_EQ(
        wordsOf(items, "inbox.empty"),
        (std::vector<std::string>{"No leads here", "Star a caught monitor post to send it here."}));
    EXPECT_FALSE(findItem(items, "inbox.loading"));
    EXPECT_EQ(wordsOf(items, "inbox.noSelection"), (std::vector<std::string>{"Select a lead"}));
    EXPECT_EQ(wordsOf(items, "inbox.summary"), (std::vector<std::string>{"0 active"}));
    // With no rows there is nothing to select, so the control is shown but disabled.
    EXPECT_EQ(findItem(items, "inbox.selectAll")->at("enabled"), false);
    EXPECT_FALSE(findItem(items, "inbox.bulkBar"));
    EXPECT_FALSE(findItem(items, "inbox.search.clear"));

    seedLead(*fixture.leadStore, "m1", {"1001", "ana", "who makes widgets?", 5000}, 6000);
    // The one lead's text is about widgets, so this query leaves the list empty for another reason
    // than before, and the message has to name the query.
    items = inbox({{"query", "gizmo"}});
    EXPECT_EQ(wordsOf(items, "inbox.empty"),
              (std::vector<std::string>{"No matches", "Nothing matches \u201Cgizmo\u201D."}));
    EXPECT_TRUE(findItem(items, "inbox.search.clear"));
    EXPECT_EQ(findItem(items, "inbox.search")->at("text"), "gizmo");
    EXPECT_FALSE(findItem(items, "inbox.detail"));
}

TEST_F(InboxViewsTest, ARowShowsEveryChipAndTheDetailPaneItsLead) {
    // Posted at 9'000 with the clock at 10'000: 1'000 seconds are 16 whole minutes, hence "16m" in
    // the row.
    auto post = tweet({"2001", "dee", "replying here", 9'000, {}, {}, "Dee"});
    post.replyToHandle = "@ana";
    post.inReplyToStatusId = "1001";
    // Two monitors catch the same post, which gives one lead with two monitor chips. The post
    // becomes a lead when it is starred below.
    for (const auto* monitor : {"m1", "m2"})
        (void)fixture.leadStore->upsertCaughtPost(monitor, post, {"widgets"}, MatchStrength::strong,
                                                  "asks", std::nullopt, sinceEpoch(9'000));
    ASSERT_TRUE(fixture.leadStore->setStarred("2001", sinceEpoch(9'100)).ok());
    (void)fixture.backend().leads().leadAccountTagsSet("dee", {"prospect", "vip"});
    ASSERT_TRUE(
        fixture.backend()
            .leads()
            .leadTagsSet(std::vector<std::string>{"2001"}, std::nullopt, {"pain"}, clock->now())
            .success);

    // Checked with a real click, then archived from the bulk bar: among all leads it stays.
    run("click inbox.row.2001.check\nwait 100\ndump checked.json\n"
        "click inbox.bulkBar.archive\nuntil inbox.undoToast 10000\ndump archived.json\n",
        {{"stateFilter", "All"}});
    const auto checked = dumped("checked.json");
    // Of the two account tags, the row shows only "vip", after the lead's own tag "pain"; the
    // detail header below shows both.
    EXPECT_EQ(wordsOf(checked, "inbox.row.2001"),
              (std::vector<std::string>{"Dee", "@dee", "16m", "replying here", "Design", "Hiring",
                                        "replying to @ana", "Unreplied", "pain", "vip"}));
    EXPECT_EQ(findItem(checked, "inbox.row.2001.check")->at("checked"), true);
    EXPECT_EQ(wordsOf(checked, "inbox.bulkBar.count"), (std::vector<std::string>{"1 selected"}));
    EXPECT_EQ(
        wordsOf(checked, "inbox.detail.header"),
        (std::vector<std::string>{"Dee", "@dee", "prospect", "vip", "Not replied to this post"}));
    EXPECT_EQ(findItem(checked, "inbox.detail.tag.pain")->at("checked"), true);
    EXPECT_EQ(findItem(checked, "inbox.detail.tag.bug")->at("checked"), false);
    EXPECT_FALSE(findItem(checked, "inbox.detail.guardrail"));
    EXPECT_FALSE(findItem(checked, "inbox.detail.timeline"));
    EXPECT_EQ(wordsOf(checked, "inbox.note"),
              (std::vector<std::string>{"Add a note about @dee\u2026"}));

    // The row's words are the same as before with "Archived" added at the end, and the bulk bar is
    // gone along with the selection.
    const auto archived = dumped("archived.json");
    EXPECT_EQ(
        wordsOf(archived, "inbox.row.2001"),
        (std::vector<std::string>{"Dee", "@dee", "16m", "replying here", "Design", "Hiring",
                                  "replying to @ana", "Unreplied", "pain", "vip", "Archived"}));
    EXPECT_EQ(wordsOf(archived, "inbox.undoToast"),
              (std::vector<std::string>{"Lead archived", "Undo"}));
    EXPECT_FALSE(findItem(archived, "inbox.bulkBar"));
    // Asks the test's own backend, which shares only the store with the harness, so this shows
    // that the click was written and not merely displayed.
    EXPECT_TRUE(
        fixture.backend().leads().leadGet("2001", clock->now())->lead.archivedAt.has_value());
}

// An author with no display name is named by the handle, once, in the row, the detail pane's
// header and its source post; beside a display name the handle follows it.
TEST_F(InboxViewsTest, AnAuthorWithoutADisplayNameShowsTheHandleOnce) {
    seedLead(*fixture.leadStore, "m1", {"1001", "ana", "who makes widgets?", 9'400}, 9'500);
    // The last field is the display name, which the first lead lacks. Both were posted 600 seconds
    // before the clock's time, so both read "10m".
    seedLead(*fixture.leadStore, "m1", {"1002", "dee", "any widget shop?", 9'400, {}, {}, "Dee"},
             9'600);
    run("click inbox.row.1001.text\nwait 200\ndump nameless.json\n"
        "click inbox.row.1002.text\nwait 200\ndump named.json\n");
    struct Case {
        const char* dump;
        const char* id;
        std::vector<std::string> row;
        std::vector<std::string> header;
        std::vector<std::string> source;
    };
    for (const auto& c :
         std::vector<Case>{{"nameless.json", "1001", {"@ana", "10m"}, {"@ana"}, {"@ana", "10m"}},
                           {"named.json",
                            "1002",
                            {"Dee", "@dee", "10m"},
                            {"Dee", "@dee"},
                            {"Dee", "@dee \u00B7 10m"}}}) {
        const auto items = dumped(c.dump);
        // Only the leading words matter here, as tags and states may follow them. Taking the
        // smaller size keeps resize() from padding a short list with empty strings.
        const auto first = [](std::vector<std::string> words, std::size_t n) {
            words.resize(std::min(words.size(), n));
            return words;
        };
        EXPECT_EQ(first(wordsOf(items, std::string("inbox.row.") + c.id), c.row.size()), c.row)
            << c.id;
        EXPECT_EQ(first(wordsOf(items, "inbox.detail.header"), c.header.size()), c.header) << c.id;
        // Without a display name the source post has the handle and the age as two texts; with one
        // they share a single text, joined by a dot.
        EXPECT_EQ(first(wordsOf(items, "inbox.detail.source"), c.source.size()), c.source) << c.id;
    }
}

// The state switch and the menus set the model's states by value: each choice lists its leads.
TEST_F(InboxViewsTest, TheStateSwitchAndTheSortMenuListTheirLeads) {
    // The times run in opposite directions: the first lead has the newest post but the oldest
    // star. A list sorted by post time would come out reversed, so the check can tell the two
    // sorts apart.
    seedLead(*fixture.leadStore, "m1", {"1001", "ana", "who makes widgets?", 5000}, 6000);
    seedLead(*fixture.leadStore, "m1", {"1002", "bo", "any widget shop?", 4000}, 6100);
    seedLead(*fixture.leadStore, "m1", {"1003", "cy", "hiring a designer", 3000}, 6200);
    ASSERT_TRUE(
        fixture.backend()
            .leads()
            .leadArchive(std::vector<std::string>{"1003"}, std::nullopt, std::nullopt, clock->now())
            .success);
    // The second segment lists only the archived lead. The third lists archived and active leads
    // together, which is why all three rows can be ordered in its dump.
    run("click inbox.state.segment.1\nwait 300\ndump archived.json\n"
        "click inbox.state.segment.2\nwait 300\n"
        "click inbox.filter.sort.open\nwait 200\nclick inbox.filter.sort.item.newest_starred\n"
        "wait 300\ndump all.json\n");
    const auto archived = dumped("archived.json");
    ASSERT_TRUE(findItem(archived, "inbox.row.1003"));
    EXPECT_FALSE(findItem(archived, "inbox.row.1001"));
    const auto all = dumped("all.json");
    EXPECT_EQ(wordsOf(all, "inbox.filter.sort"), (std::vector<std::string>{"Newest starred"}));
    // Gives the row's top edge, so a smaller value is higher in the list. A missing row fails the
    // test and yields -1, which avoids reading an empty result.
    const auto y = [&](const char* id) {
        const auto row = findItem(all, std::string("inbox.row.") + id);
        EXPECT_TRUE(row) << id;
        return row ? row->at("y").to_number<double>() : -1.0;
    };
    // Newest starred first: cy, bo, ana.
    EXPECT_LT(y("1003"), y("1002"));
    EXPECT_LT(y("1002"), y("1001"));
}

// In a narrow window the list spans the tab with no lead beside it; a lead opened by a click or
// by Return shows in its place with Back, which (or Escape) brings the list back. A wide window
// shows both and no Back.
TEST_F(InboxViewsTest, ANarrowWindowShowsTheListThenAnOpenedLeadInItsPlace) {
    seedLead(*fixture.leadStore, "m1", {"1001", "ana", "who makes widgets?", 5000}, 6000);
    seedLead(*fixture.leadStore, "m1", {"1002", "bo", "any widget shop?", 5000}, 6100);
    // One process runs the whole script, so each dump shows the state that the steps before it
    // left. Return works after Back only because Back puts the focus into the rows.
    run("dump list.json\nclick inbox.row.1002.text\nwait 100\ndump lead.json\n"
        "click inbox.back\nwait 100\ndump back.json\nkey Return\nwait 100\ndump keyed.json\n"
        "key Escape\nwait 100\ndump escaped.json\nkey Return\nwait 100\nkey Ctrl+F\nwait 100\n"
        "dump find.json\n",
        {}, 800, 600);
    const auto list = dumped("list.json");
    ASSERT_TRUE(findItem(list, "inbox.row.1001"));
    EXPECT_FALSE(findItem(list, "inbox.detail"));
    EXPECT_FALSE(findItem(list, "inbox.back"));
    // The list takes the full 800 of the window, leaving no room reserved for a detail pane.
    EXPECT_EQ(number(*findItem(list, "inbox.list"), "width"), 800);
    const auto lead = dumped("lead.json");
    EXPECT_FALSE(findItem(lead, "inbox.list"));
    EXPECT_EQ(wordsOf(lead, "inbox.detail.name"), std::vector<std::string>{"@bo"});
    ASSERT_TRUE(findItem(lead, "inbox.back"));
    // The click opened the lead, and the focus moves to Back, since the row that had been clicked
    // is no longer on screen.
    EXPECT_EQ(findItem(lead, "inbox.back")->at("focused"), true);
    const auto back = dumped("back.json");
    EXPECT_TRUE(findItem(back, "inbox.row.1001"));
    EXPECT_FALSE(findItem(back, "inbox.detail"));
    EXPECT_TRUE(focusWithin(back, "inbox.rows"));
    // Return opens the list's current lead.
    const auto keyed = dumped("keyed.json");
    EXPECT_FALSE(findItem(keyed, "inbox.list"));
    EXPECT_TRUE(findItem(keyed, "inbox.detail.name"));
    const auto escaped = dumped("escaped.json");
    EXPECT_TRUE(findItem(escaped, "inbox.rows"));
    EXPECT_FALSE(findItem(escaped, "inbox.detail"));
    // Ctrl+F from a lead goes back to the list's search.
    const auto find = dumped("find.json");
    EXPECT_FALSE(findItem(find, "inbox.detail"));
    EXPECT_TRUE(focusWithin(find, "inbox.search"));

    // No click is made here: in a wide window a lead is already shown beside the list when the
    // view opens.
    const auto wide = inbox();
    EXPECT_TRUE(findItem(wide, "inbox.list"));
    EXPECT_TRUE(findItem(wide, "inbox.detail"));
    EXPECT_FALSE(findItem(wide, "inbox.back"));
}

// In a narrow window a stacked lead archived (or, in the Archived tab, unarchived) leaves its
// list: the list comes back with the focus on the row where the lead stood, not on the next
// lead's detail.
TEST_F(InboxViewsTest, ANarrowWindowGoesBackToTheListWhereAnArchivedLeadStood) {
    seedLead(*fixture.leadStore, "m1", {"1001", "ana", "who makes widgets?", 5000}, 6000);
    seedLead(*fixture.leadStore, "m1", {"1002", "bo", "any widget shop?", 5100}, 6100);
    seedLead(*fixture.leadStore, "m1", {"1003", "cy", "widgets wanted", 5200}, 6200);
    // The steps lean on each other. Archiving 1002 leaves the focus on 1001, so the plain "e"
    // archives that row too. The Archived tab then holds both, and unarchiving 1002 leaves 1001 to
    // take the focus.
    run("click inbox.row.1002.text\nwait 200\ndump opened.json\n"
        "click inbox.detail.archive\nwait 400\ndump archived.json\n"
        "key e\nwait 400\nclick inbox.state.segment.1\nwait 400\n"
        "click inbox.row.1002.text\nwait 200\n"
        "click inbox.detail.unarchive\nwait 400\ndump unarchived.json\n",
        {}, 800, 600);
    const auto opened = dumped("opened.json");
    ASSERT_TRUE(findItem(opened, "inbox.detail.archive"));
    EXPECT_EQ(wordsOf(opened, "inbox.detail.name"), std::vector<std::string>{"@bo"});
    const auto archived = dumped("archived.json");
    EXPECT_FALSE(findItem(archived, "inbox.detail"));
    EXPECT_FALSE(findItem(archived, "inbox.row.1002"));
    ASSERT_TRUE(findItem(archived, "inbox.row.1001"));
    // The second row, where 1002 stood, is now 1001's.
    EXPECT_TRUE(focusWithin(archived, "inbox.entry.1001"));
    EXPECT_FALSE(focusWithin(archived, "inbox.entry.1003"));
    // E archived 1001 too; in the Archived tab, 1002 unarchived from its row leaves 1001 there.
    const auto unarchived = dumped("unarchived.json");
    EXPECT_FALSE(findItem(unarchived, "inbox.detail"));
    EXPECT_FALSE(findItem(unarchived, "inbox.row.1002"));
    EXPECT_TRUE(focusWithin(unarchived, "inbox.entry.1001"));
}

// E on the list's only lead empties the list: the keyboard goes on to the list's search, not to
// nowhere.
TEST_F(InboxViewsTest, ArchivingTheLastLeadByItsKeyKeepsTheKeyboardInTheInbox) {
    seedLead(*fixture.leadStore, "m1", {"1001", "ana", "who makes widgets?", 5000}, 6000);
    // Escape leaves the stacked lead first, so that the key acts on the focused row and not on the
    // detail pane.
    run("click inbox.row.1001.text\nwait 200\nkey Escape\nwait 200\ndump list.json\n"
        "key e\nwait 400\ndump emptied.json\n",
        {}, 800, 600);
    // Establishes the starting point: with the focus elsewhere, the key would not be acting on
    // this row.
    EXPECT_TRUE(focusWithin(dumped("list.json"), "inbox.entry.1001"));
    const auto emptied = dumped("emptied.json");
    EXPECT_FALSE(findItem(emptied, "inbox.row.1001"));
    EXPECT_TRUE(findItem(emptied, "inbox.empty"));
    EXPECT_TRUE(focusWithin(emptied, "inbox.search"));
}

TEST_F(InboxViewsTest, TheSelectedRowHasTheLighterFillAndTheAccentEdge) {
    seedLead(*fixture.leadStore, "m1", {"1001", "ana", "who makes widgets?", 5000}, 6000);
    seedLead(*fixture.leadStore, "m1", {"1002", "bo", "any widget shop?", 5000}, 6100);
    const auto ran = run("click inbox.row.1002.text\nwait 100\n"
                         "read inbox.row.1002.fill color\nread inbox.row.1001.fill color\n"
                         "read inbox.row.1002.edge visible\ndump d.json\n");
    EXPECT_EQ(readValue(ran, "inbox.row.1002.fill", "color"), "#202327");
    // Eight digits start with the alpha value, so this is fully transparent and the list's
    // background shows through the unselected row.
    EXPECT_EQ(readValue(ran, "inbox.row.1001.fill", "color"), "#00000000");
    EXPECT_EQ(readValue(ran, "inbox.row.1002.edge", "visible"), true);
    const auto items = dumped("d.json");
    // The edge is checked on both rows, so one that was drawn on each row regardless of the
    // selection would be caught.
    EXPECT_TRUE(findItem(items, "inbox.row.1002.edge"));
    EXPECT_FALSE(findItem(items, "inbox.row.1001.edge"));
}

TEST_F(InboxViewsTest, TheRefreshTooltipIsTheAppsOwnBelowItsButtonAndGoesOnAClick) {
    // The 800 ms wait gives the tooltip time to open. The pointer stays on the button after the
    // click, so the tooltip goes because of the click and not because the pointer left.
    run("hover inbox.refresh\nwait 800\ndump hovered.json\n"
        "click inbox.refresh\nwait 100\ndump clicked.json\n");
    const auto hovered = dumped("hovered.json");
    const auto button = findItem(hovered, "inbox.refresh");
    const auto tip = findItem(hovered, "inbox.refresh.help.text");
    ASSERT_TRUE(button && tip);
    // Compares the tooltip's top with the button's bottom edge, which is its y plus its height.
    EXPECT_GT(tip->at("y").to_number<double>(),
              button->at("y").to_number<double>() + button->at("height").to_number<double>());
    EXPECT_FALSE(findItem(dumped("clicked.json"), "inbox.refresh.help.text"));
}

TEST_F(InboxViewsTest, AVeryLongMonitorNameAndTagStayInsideTheListAndTheDetailPane) {
    std::string name = "Longname";
    while (name.size() < 200) name += " founders hiring designers";
    name.resize(200);
    std::string tag = "Longtag";
    while (tag.size() < 200) tag += "-enterprise-prospect";
    tag.resize(200);
    savedMonitor(*fixture.leadStore, "m3", name);
    const auto post = tweet({"3001", "eve", "who builds widgets?", 9'000, {}, {}, "Eve"});
    (void)fixture.leadStore->upsertCaughtPost("m3", post, {"widgets"}, MatchStrength::strong,
                                              "asks", std::nullopt, sinceEpoch(9'000));
    ASSERT_TRUE(fixture.leadStore->setStarred("3001", sinceEpoch(9'100)).ok());
    (void)fixture.backend().leads().leadAccountTagsSet("eve", {tag});
    ASSERT_TRUE(
        fixture.backend()
            .leads()
            .leadTagsSet(std::vector<std::string>{"3001"}, std::nullopt, {tag}, clock->now())
            .success);

    // The only lead is selected; each name is shown whole in its tooltip.
    const std::string pill = "inbox.detail.tag." + Text::lowercased(tag);
    run("dump all.json\nhover inbox.row.3001.monitor\nwait 900\ndump chip.json\nhover " + pill +
        "\nwait 900\ndump tag.json\n");
    const auto items = dumped("all.json");
    ASSERT_TRUE(findItem(items, "inbox.row.3001"));
    ASSERT_TRUE(findItem(items, "inbox.detail"));
    // "ongtag" leaves out the first letter, so it matches the tag whether it is shown as typed or
    // in lower case.
    for (const char* needle : {"Longname", "ongtag"})
        EXPECT_EQ(textsOutsideTheirPane(items, needle, {"inbox.list", "inbox.detail"}, 1100),
                  std::vector<std::string>{})
            << needle;
    // However much the chip and the pill cut off, their tooltips must hold the complete text: the
    // monitor's name as saved, and the tag in lower case.
    for (const auto& [dump, help, whole] :
         {std::tuple{"chip.json", std::string("inbox.row.3001.monitor.help.text"), name},
          std::tuple{"tag.json", pill + ".help.text", Text::lowercased(tag)}}) {
        const auto tip = findItem(dumped(dump), help);
        ASSERT_TRUE(tip) << help;
        EXPECT_EQ(textsOf(*tip), std::vector<std::string>{whole}) << help;
    }
}

TEST_F(InboxViewsTest, ARefusedWriteShowsItsRowAsStoredAndSaysWhy) {
    seedLead(*fixture.leadStore, "m1", {"1001", "ana", "who makes widgets?", 5000}, 6000);
    // A folder where the store's write lock should be: the store reads, but takes no write.
    const auto lock = fixture.home.root() / "Monitors" / ".monitor-store.lock";
    // The seeding above may have left a lock file at this path, and a directory cannot be created
    // over a file, so the file goes first.
    std::filesystem::remove(lock);
    std::filesystem::create_directory(lock);
    // The detail pane can be clicked without opening a row, because the only lead is already
    // selected.
    run("dump before.json\nclick inbox.detail.tag.pain\nwait 500\ndump after.json\n");
    EXPECT_FALSE(findItem(dumped("before.json"), "inbox.actionError"));

    const auto items = dumped("after.json");
    const auto said = wordsOf(items, "inbox.actionError.message");
    // Stops the test here if the message is missing, since the next check reads the first element.
    ASSERT_EQ(said.size(), 1u);
    EXPECT_TRUE(said[0].starts_with("The tags were not saved: ")) << said[0];
    // The "pain" tag must not appear in the row. Its age is 10'000 minus 5'000 seconds, which is
    // shown as one whole hour.
    EXPECT_EQ(
        wordsOf(items, "inbox.row.1001"),
        (std::vector<std::string>{"@ana", "1h", "who makes widgets?", "Design", "Unreplied"}));
    EXPECT_EQ(findItem(items, "inbox.detail.tag.pain")->at("checked"), false);
    EXPECT_TRUE(findItem(items, "inbox.actionError.dismiss"));
}

TEST_F(InboxViewsTest, ARecentReplyAsksBeforeReplyingAgainAndTheTagInputClosesOnEscape) {
    seedLead(*fixture.leadStore, "m1", {"1001", "ana", "who makes widgets?", 5000}, 6000);
    // Recorded at the clock's present time, so the timeline says "just now" and the warning about
    // a recent reply applies.
    ASSERT_TRUE(
        fixture.backend().leads().leadReplyRecord("1001", std::nullopt, clock->now()).success);
    // A second model in the test supplies the warning's text, so the view is compared with what
    // the model says and not with a copied sentence. The message must be non-empty for that
    // comparison to mean anything.
    LeadInboxViewModel model(fixture.backend(), clock);
    ASSERT_TRUE(settled(model));
    model.select("1001");
    ASSERT_TRUE(settled(model));
    const auto message = model.detailView().value("guardrailMessage").toString().toStdString();
    ASSERT_FALSE(message.empty());

    // The tag field is opened twice because there are two ways to close it: once with Escape, and
    // once with Return while it is still empty.
    run("dump a.json\nclick inbox.detail.reply\nwait 100\ndump b.json\n"
        "click inbox.guardrailDialog.cancel\nwait 100\ndump c.json\n"
        "click inbox.detail.addTag\nwait 100\ndump d.json\nkey Escape\nwait 100\n"
        "dump e.json\nclick inbox.detail.addTag\nwait 100\nkey Return\nwait 100\ndump f.json\n");
    const auto before = dumped("a.json");
    EXPECT_EQ(wordsOf(before, "inbox.detail.guardrail"), (std::vector<std::string>{message}));
    EXPECT_FALSE(findItem(before, "inbox.guardrailDialog"));
    EXPECT_EQ(wordsOf(before, "inbox.detail.timeline"),
              (std::vector<std::string>{"Contact timeline", "Marked replied \u00B7 just now"}));

    const auto asking = dumped("b.json");
    // The dialog's title is the pane's own warning with the question on a second line.
    EXPECT_EQ(wordsOf(asking, "inbox.guardrailDialog.title"),
              (std::vector<std::string>{message + "\nReply again?"}));
    EXPECT_FALSE(findItem(dumped("c.json"), "inbox.guardrailDialog"));

    const auto typing = dumped("d.json");
    EXPECT_TRUE(findItem(typing, "inbox.detail.newTag"));
    EXPECT_FALSE(findItem(typing, "inbox.detail.addTag"));
    const auto closed = dumped("e.json");
    EXPECT_FALSE(findItem(closed, "inbox.detail.newTag"));
    EXPECT_TRUE(findItem(closed, "inbox.detail.addTag"));
    // Closed by Escape or Return, the field gives the keyboard back to its button.
    EXPECT_TRUE(focusWithin(closed, "inbox.detail.addTag"));
    const auto entered = dumped("f.json");
    EXPECT_FALSE(findItem(entered, "inbox.detail.newTag"));
    EXPECT_TRUE(focusWithin(entered, "inbox.detail.addTag"));
}

// A caught post, a learnt voice, and a writer that answers, or fails for an unknown post.
class ReplyDrawerViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        savedMonitor(*fixture.leadStore, "m1", "Design");
        // The post is caught but not starred, and the drawer can draft for it all the same.
        catchPost(*fixture.leadStore, "m1", {"1001", "newcomer", "who makes widgets?", 5000});
        ASSERT_TRUE(fixture.voiceStore
                        ->applyBootstrap(VoiceBootstrapGeneration{"Plain.", "Widgets.", {"a"}},
                                         "me", sinceEpoch(10))
                        .ok());
        // The clock and the drafter have to be configured before the model below asks for the
        // backend.
        fixture.configuration.clock = [this] { return clock->now(); };
        // Answers each request with the same draft, whatever is asked. The failure for an unknown
        // post therefore does not start here. The first move is the draft's own and the second is
        // the one it suggests instead.
        fixture.configuration.replyDrafter = [](const ReplyDraftGenerationRequest&) {
            return ReplyDraftGenerationResult{
                true,
                ReplyDraftGeneration{OutreachMove::reply, OutreachMove::quote, "adds context",
                                     ReplyAngle::helpful, "Try the export first."},
                std::nullopt, std::nullopt};
        };
        model = std::make_unique<ReplyDrawerModel>(fixture.backend(), clock,
                                                   std::make_shared<FakePasteboard>(),
                                                   std::make_shared<FakeUrlOpener>());
    }
    void TearDown() override {
        // The model goes first, then running work is waited for and its queued results are
        // delivered, all while the fixture that the work uses still exists.
        model.reset();
        ASSERT_TRUE(AsyncBridge::waitForIdle(30'000));
        QCoreApplication::processEvents();
    }

    boost::json::array drawer() {
        // Passes the property values of this moment, not the model. Clicks in the view could not
        // reach it, so the test changes the model itself and renders again.
        return shown(fixture.home, "Reply/ReplyDrawerView.qml", {{"model", published(*model)}},
                     "900x720");
    }

    BackendFixture fixture;
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>(sinceEpoch(1'000'000));
    std::unique_ptr<ReplyDrawerModel> model;
};

TEST_F(ReplyDrawerViewTest, ThePanelShowsTheDraftingLineThenTheDraftOrTheFailure) {
    auto post = tweet({"1001", "newcomer", "who makes widgets?", 5000});
    // Zero is a known count and has to be shown as "0 followers".
    post.authorFollowers = 0;
    model->open("1001", post);
    // The snapshot is taken straight after open(), before the test waits for the draft, so it
    // catches the drafting state.
    auto items = drawer();
    EXPECT_EQ(wordsOf(items, "reply.sourceCard"),
              (std::vector<std::string>{"@newcomer", "0 followers", "who makes widgets?"}));
    EXPECT_EQ(wordsOf(items, "reply.status"),
              (std::vector<std::string>{"Drafting in your voice\u2026"}));
    EXPECT_TRUE(holds(items, "reply.status", "spinner"));
    EXPECT_FALSE(findItem(items, "reply.draft"));
    EXPECT_FALSE(findItem(items, "reply.suggestion"));
    // There is nothing to copy until a draft exists; the button is enabled in the next rendering.
    EXPECT_EQ(findItem(items, "reply.copyAndOpen")->at("enabled"), false);
    EXPECT_EQ(findItem(items, "reply.move.reply")->at("checked"), true);
    EXPECT_EQ(wordsOf(items, "reply.chips"),
              (std::vector<std::string>{"Shorten", "Polish", "More casual", "Less salesy",
                                        "Regenerate"}));

    ASSERT_TRUE(waitUntil([&] { return !model->isDrafting(); }));
    items = drawer();
    EXPECT_FALSE(findItem(items, "reply.status"));
    EXPECT_EQ(findItem(items, "reply.draft")->at("text"), "Try the export first.");
    // The drafter returned reply as the move and quote as its suggestion, so the line offers the
    // other move with the drafter's reason.
    EXPECT_EQ(wordsOf(items, "reply.suggestion"),
              (std::vector<std::string>{"Grok suggests Quote: adds context"}));
    EXPECT_EQ(findItem(items, "reply.copyAndOpen")->at("enabled"), true);
    EXPECT_EQ(wordsOf(items, "reply.copyAndOpen"), (std::vector<std::string>{"Copy & open"}));
    EXPECT_FALSE(findItem(items, "reply.redrafting"));
    EXPECT_FALSE(findItem(items, "reply.commitError"));

    // A hand-off the store refuses still copies, and the panel says the contact was not kept.
    model->setDraftText(QStringLiteral("  "));
    model->commitAndCopy();
    items = drawer();
    EXPECT_EQ(wordsOf(items, "reply.commitError"),
              (std::vector<std::string>{model->commitErrorText().toStdString()}));
    // Needed beside the comparison above, which takes its expected text from the same model and so
    // would not notice an empty message by itself.
    EXPECT_FALSE(model->commitErrorText().isEmpty());

    // A post the store does not know: the error replaces the drafting line and its spinner.
    model->open("404", tweet({"404", "ghost", "gone", 5000}));
    ASSERT_TRUE(waitUntil([&] { return !model->isDrafting(); }));
    ASSERT_FALSE(model->errorText().isEmpty());
    items = drawer();
    EXPECT_EQ(wordsOf(items, "reply.status"),
              (std::vector<std::string>{model->errorText().toStdString()}));
    // The status line is known to be present from the check before, so this can only mean that the
    // spinner has gone.
    EXPECT_FALSE(holds(items, "reply.status", "spinner"));
    EXPECT_FALSE(findItem(items, "reply.draft"));
    EXPECT_EQ(findItem(items, "reply.copyAndOpen")->at("enabled"), false);
    // Opening the post needs no draft, so it stays available when drafting has failed, unlike
    // copying.
    EXPECT_EQ(findItem(items, "reply.open")->at("enabled"), true);

    // Closed, nothing of the drawer shows.
    model->close();
    items = drawer();
    EXPECT_FALSE(findItem(items, "reply.panel"));
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry
