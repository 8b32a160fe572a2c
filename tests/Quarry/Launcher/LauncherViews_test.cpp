/*
 * Checks what the launcher and editor views put on screen for a given model state. A test builds a
 * real model, copies its properties into a map, and hands that map as JSON to a harness run, which
 * loads the view and writes a dump of its items. The checks then look items up by name in the
 * parsed dump and compare their texts, fields and widths. A dump shows one snapshot, so a changed
 * model state needs a new map and another run. The runs of one test share a temporary home and
 * overwrite the same d.json, so shownOver parses it before returning.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QMetaProperty>
#include <QtCore/QVariantMap>

#include "Quarry/Background/BackgroundHuntController.h"
#include "Quarry/Editor/MonitorEditorModel.h"
#include "Quarry/Launcher/MonitorLauncherModel.h"
#include "Quarry/Monitors/MonitorsViewModel.h"
#include "Quarry/Platform/FakeAppBundle.h"
#include "Quarry/Platform/MemoryUserDefaults.h"
#include "Quarry/Settings/EmailCaptureController.h"
#include "QuarryEngine/Backend/QuarryBackendConfiguration.h"
#include "QuarryEngine/Contact/ContactStore.h"
#include "QuarryEngine/Store/LeadStore.h"
#include "QuarryEngine/Voice/VoiceStore.h"
#include "tests/Quarry/AppTestSupport.h"
#include "tests/Quarry/ViewHarnessProcess.h"
#include "tests/support/TemporaryHome.h"

// The launcher and the editor drawer in the real view harness over fixtures made of their real
// models' properties, read back through the UI dump.
namespace quarry::testing {
namespace {
namespace QUARRY_UNIT {

// Every property of the model, as the view reads it; the prompt is left out (none is asked).
QVariantMap propertiesOf(const QObject& model) {
    QVariantMap out;
    const QMetaObject* meta = model.metaObject();
    // Starting at propertyOffset skips what the model's class inherits, such as QObject's
    // objectName, and keeps the properties that its own class declares.
    for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i) {
        const QMetaProperty p = meta->property(i);
        // The string_view makes this a comparison of characters; p.name() is a plain C string, and
        // comparing it with the literal directly would compare two addresses.
        if (std::string_view(p.name()) == "prompt") continue;
        // An enumeration as QML holds its value.
        out.insert(p.name(), p.isEnumType() ? QVariant(p.read(&model).toInt()) : p.read(&model));
    }
    return out;
}

// The model's properties on a stand-in with its signals and functions, which the views connect
// to and call.
QVariantMap standIn(const QObject& model) {
    // The values are read once, here. A model that changes afterwards has to be passed through
    // this function again before a view can show the change.
    return standInOf(model, propertiesOf(model));
}

// Runs one view over a model map and returns the items it dumped. The size is written as width, x,
// height, and is used both for the fixture's fields and for the harness argument, so the two
// cannot disagree.
boost::json::array shownOver(const TemporaryHome& home, const std::string& qml,
                             const QVariantMap& model, const std::string& size) {
    // For "760x600" the x is at index 3, so substr(0, 3) gives width 760 and substr(4) gives
    // height 600. Digits are needed on both sides, since std::stoi throws when there is no number
    // to read.
    const auto x = size.find('x');
    const auto fixture = QJsonDocument(QJsonObject{{"model", QJsonObject::fromVariantMap(model)},
                                                   {"width", std::stoi(size.substr(0, x))},
                                                   {"height", std::stoi(size.substr(x + 1))}})
                             .toJson(QJsonDocument::Compact)
                             .toStdString();
    // The script's relative d.json ends up in the home's base folder, where the last line of this
    // function reads it.
    auto run = runViewHarness(home, "qrc:/qt/qml/Quarry/" + qml, fixture, "dump d.json\n", size);
    // These are EXPECT checks because an ASSERT can be used only in a function returning void. A
    // failed run is recorded and the dump is still read, so further failures may follow from the
    // same cause; the harness's error output is the one to read first.
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(run.status, 0) << run.err;
    return dumpItems(home.base() / "d.json");
}

// The texts an item shows, without the symbols' glyphs (the icon font's private-use range).
std::vector<std::string> words(const boost::json::array& items, const std::string& name) {
    // A missing item is reported by name and gives an empty list, so a caller's comparison fails
    // beside a message that says why.
    const auto item = findItem(items, name);
    if (!item) {
        ADD_FAILURE() << "no " << name;
        return {};
    }
    std::vector<std::string> out;
    // In UTF-8 the private-use characters U+E000 to U+F8FF begin with byte 0xEE or 0xEF, so the
    // first byte decides. The return arrow U+21B5 begins with 0xE2 and is kept. The emptiness test
    // comes first to keep an empty text in the list, and the cast is needed because char may be
    // signed, in which case it would not equal 0xEE.
    for (auto& text : textsOf(*item))
        if (text.empty() || (static_cast<unsigned char>(text[0]) != 0xEE &&
                             static_cast<unsigned char>(text[0]) != 0xEF))
            out.push_back(std::move(text));
    return out;
}

// Whether the item `outer` shows an item named `inner`.
bool holds(const boost::json::array& items, const std::string& outer, const std::string& inner) {
    // The search covers only what lies below the outer item, so a spinner in another row does not
    // count. An outer item that is missing, or that has no children, gives false as well.
    const auto item = findItem(items, outer);
    if (!item) return false;
    const auto* children = item->if_contains("items");
    return children && findItem(children->as_array(), inner).has_value();
}

// Gives each test a monitors view model over a backend whose lead, voice and contact stores are
// rooted in a temporary home, so tests do not share stored data.
class Views : public ::testing::Test {
protected:
    Views()
        : store(std::make_shared<LeadStore>(home.root(), LeadStore::PreRewriteHook{})),
          backend(QuarryBackendConfiguration{home.environment(), store,
                                             std::make_shared<VoiceStore>(home.root()),
                                             std::make_shared<ContactStore>(home.root())}),
          monitors(MonitorsViewModel::Fixture{}, backend) {}

    // The declaration order matters because members are built in it: the store needs the home, the
    // backend needs both, and the view model needs the backend. They are destroyed in reverse, so
    // the home outlives everything built on it.
    TemporaryHome home;
    std::shared_ptr<LeadStore> store;
    QuarryBackend backend;
    MonitorsViewModel monitors;
};

// Takes the same view through four states: nothing typed, a sentence typed, a draft under way and
// the filled form. The checks for absent items matter as much as the others, because the states
// differ in which parts are shown.
TEST_F(Views, TheLauncherShowsItsIntroductionThenItsRowsThenItsForm) {
    MonitorLauncherModel empty(&monitors, LauncherFixture::empty);
    auto items = shownOver(home, "Launcher/MonitorLauncherView.qml", standIn(empty), "760x600");
    EXPECT_EQ(words(items, "launcher.introduction"),
              (std::vector<std::string>{"Say it in plain words. Quarry writes the advanced X "
                                        "search for you \u2014 in about a second.",
                                        "TRY", "founders hiring designers",
                                        "people frustrated with Notion"}));
    EXPECT_TRUE(findItem(items, "launcher.shuffle"));
    EXPECT_EQ(findItem(items, "launcher.description")->at("placeholderText"), "Watch X for...");
    EXPECT_FALSE(findItem(items, "launcher.breadth"));
    EXPECT_FALSE(findItem(items, "launcher.start"));

    MonitorLauncherModel typed(&monitors, LauncherFixture::typed);
    items = shownOver(home, "Launcher/MonitorLauncherView.qml", standIn(typed), "760x600");
    EXPECT_FALSE(findItem(items, "launcher.introduction"));
    EXPECT_EQ(words(items, "launcher.breadth"),
              (std::vector<std::string>{"Tight", "Balanced", "Broad"}));
    // The typed fixture stands at the Broad breadth, which is why the wide-net sentence is
    // expected here and not that of Balanced.
    EXPECT_EQ(words(items, "launcher.breadthDescription"),
              (std::vector<std::string>{"Casts a wide net \u2014 more posts, looser matches."}));
    EXPECT_EQ(words(items, "launcher.start"),
              (std::vector<std::string>{"Start watching",
                                        "Build the search and run the monitor now.", "\u21b5"}));
    EXPECT_EQ(words(items, "launcher.build"),
              (std::vector<std::string>{
                  "Build & tune the search",
                  "See the X query I write from your words \u2014 edit anything, then run.",
                  "Ctrl \u21b5"}));
    // The hand-off row carries no key cap.
    EXPECT_EQ(words(items, "launcher.agents"),
              (std::vector<std::string>{
                  "Hand the whole thing to your AI",
                  "Connect Claude, Cursor, or any agent \u2014 it runs your monitors for you."}));
    EXPECT_FALSE(findItem(items, "launcher.agents.shortcut"));
    EXPECT_FALSE(findItem(items, "launcher.error"));
    EXPECT_FALSE(findItem(items, "launcher.form"));

    // While drafting the second row is busy and both first rows dimmed; an error shows.
    auto drafting = propertiesOf(typed);
    // No draft is started: the busy state is made by overwriting values in the copied map. The
    // build title and canSubmit have to be set by hand too, since nothing recomputes them from the
    // phase in a map. The phase goes in as an int, the form in which propertiesOf stores
    // enumerations.
    drafting["phase"] = static_cast<int>(LauncherPhase::Drafting);
    drafting["buildTitle"] = "Building the search\u2026";
    drafting["canSubmit"] = false;
    drafting["error"] = "Could not draft this monitor.";
    items =
        shownOver(home, "Launcher/MonitorLauncherView.qml", standInOf(typed, drafting), "760x600");
    EXPECT_EQ(words(items, "launcher.build")[0], "Building the search\u2026");
    EXPECT_TRUE(holds(items, "launcher.build", "spinner"));
    EXPECT_FALSE(holds(items, "launcher.start", "spinner"));
    EXPECT_EQ(words(items, "launcher.error"),
              (std::vector<std::string>{"Could not draft this monitor."}));

    MonitorLauncherModel advanced(&monitors, LauncherFixture::advanced);
    items = shownOver(home, "Launcher/MonitorLauncherView.qml", standIn(advanced), "760x700");
    EXPECT_FALSE(findItem(items, "launcher.start"));
    // The name, the search and the operators are compared with the form the fixture itself is made
    // from, so rewording that form does not break these checks. The language and the exclusions
    // are spelled out.
    const auto form = MonitorLauncherModel::advancedFixtureForm();
    for (const auto& [name, text] : std::vector<std::pair<std::string, std::string>>{
             {"launcher.form.name.field", form.name},
             {"launcher.form.language.field", "en"},
             {"launcher.form.find.field", form.find},
             {"launcher.form.exclude.field", "jobs, hiring"},
             {"launcher.form.operators", form.operators}})
        EXPECT_EQ(findItem(items, name)->at("text"), boost::json::value(text.c_str())) << name;
    EXPECT_EQ(words(items, "launcher.create"), (std::vector<std::string>{"Create and run"}));
    // The fixed widths hold; the name and the exclusions take the rest of their rows.
    EXPECT_EQ(number(*findItem(items, "launcher.form.language"), "width"), 110);
    EXPECT_EQ(number(*findItem(items, "launcher.form.minReplies"), "width"), 130);
    EXPECT_EQ(number(*findItem(items, "launcher.form.minViews"), "width"), 130);
    // The name and the language share one row, as wide as the search field: the name's width, plus
    // 110 for the language, plus a gap of 8.
    EXPECT_EQ(number(*findItem(items, "launcher.form.name"), "width") + 110 + 8,
              number(*findItem(items, "launcher.form.find"), "width"));
}

TEST_F(Views, TheEditorShowsANewMonitorAndASavedOneEachWithTheirOwnControls) {
    EmailCaptureController capture(std::make_shared<MemoryUserDefaults>(), std::nullopt,
                                   home.environment());
    BackgroundHuntController hunt(
        std::make_shared<FakeAppBundle>(), home.environment(), [](const auto&) { return 0; },
        [](const std::string&) {});
    // The services hold plain pointers to the two controllers, so these are declared before the
    // models that use them and are destroyed after them.
    MonitorEditorServices services;
    services.emailCapture = &capture;
    services.hunt = &hunt;
    services.emailEnabled = [] { return true; };

    // Passing no monitor is what makes the editor one for a new monitor: it gets a name field and
    // Create, and neither a title nor Delete.
    MonitorEditorModel fresh(&monitors, std::nullopt, services);
    auto items = shownOver(home, "Editor/MonitorEditorDrawer.qml", standIn(fresh), "580x900");
    EXPECT_EQ(findItem(items, "editor.name")->at("placeholderText"), "Name this monitor");
    EXPECT_FALSE(findItem(items, "editor.title"));
    EXPECT_FALSE(findItem(items, "editor.live"));
    EXPECT_FALSE(findItem(items, "editor.delete"));
    EXPECT_EQ(words(items, "editor.save"), (std::vector<std::string>{"Create"}));
    // The button is present but disabled, so the check has to read its flag; looking for a missing
    // item would not do.
    EXPECT_EQ(findItem(items, "editor.save")->at("enabled"), false);
    EXPECT_EQ(words(items, "editor.notify"),
              (std::vector<std::string>{"Notify when scheduled runs find new posts"}));
    // A new monitor starts on a daily schedule, so the notification switch and the delivery choice
    // are on show here, unlike for the manual monitor further down.
    EXPECT_EQ(words(items, "editor.delivery"), (std::vector<std::string>{"Daily digest"}));
    EXPECT_EQ(words(items, "editor.run"), (std::vector<std::string>{"Daily"}));
    EXPECT_TRUE(findItem(items, "editor.captureEmail"));
    EXPECT_TRUE(findItem(items, "editor.runAllDay"));
    // Refine is open (its language counts), Advanced search closed.
    EXPECT_EQ(findItem(items, "editor.language.field")->at("text"), "en");
    EXPECT_EQ(findItem(items, "editor.minViews.field")->at("placeholderText"), "Min views");
    EXPECT_FALSE(findItem(items, "editor.operators"));

    Monitor saved{};
    saved.id = "designers";
    saved.name = "Hiring designers";
    saved.find = "founders hiring designers";
    // With a query of its own the monitor opens with the query text, the custom status and the
    // reset showing, whereas the new monitor above has no operators item.
    saved.operators = "designer lang:en";
    saved.schedule = MonitorSchedule{MonitorScheduleKind::manual, "UTC", {}, {}, true, {}, {}};
    saved.live = true;
    MonitorEditorModel editing(&monitors, saved, services);
    items = shownOver(home, "Editor/MonitorEditorDrawer.qml", standIn(editing), "580x900");
    EXPECT_EQ(words(items, "editor.title"), (std::vector<std::string>{"Hiring designers"}));
    // A saved monitor shows its name as a title, and the name field is absent until a rename is
    // started.
    EXPECT_FALSE(findItem(items, "editor.name"));
    EXPECT_EQ(words(items, "editor.live"), (std::vector<std::string>{"Active"}));
    EXPECT_EQ(words(items, "editor.save"), (std::vector<std::string>{"Save"}));
    EXPECT_EQ(words(items, "editor.status"), (std::vector<std::string>{"Your custom query."}));
    EXPECT_EQ(words(items, "editor.reset"), (std::vector<std::string>{"Reset to auto"}));
    EXPECT_EQ(findItem(items, "editor.operators.text")->at("text"), "designer lang:en");
    EXPECT_EQ(words(items, "editor.delete"), (std::vector<std::string>{"Delete monitor"}));
    // A manual schedule hides the notification switch and the delivery choice.
    EXPECT_FALSE(findItem(items, "editor.notify"));
    EXPECT_FALSE(findItem(items, "editor.delivery"));
}

TEST_F(Views, TheEditorKeepsAVeryLongNameInsideTheDrawer) {
    EmailCaptureController capture(std::make_shared<MemoryUserDefaults>(), std::nullopt,
                                   home.environment());
    BackgroundHuntController hunt(
        std::make_shared<FakeAppBundle>(), home.environment(), [](const auto&) { return 0; },
        [](const std::string&) {});
    MonitorEditorServices services;
    services.emailCapture = &capture;
    services.hunt = &hunt;
    services.emailEnabled = [] { return true; };
    Monitor saved{};
    saved.id = "long";
    // Eight characters plus 26 for each repeat give 190 after seven repeats and 216 after eight,
    // where the loop stops. Cutting to 200 leaves the text ending in "founders" and a space, and
    // the tooltip check below expects that exact string.
    saved.name = "Longname";
    while (saved.name.size() < 200) saved.name += " founders hiring designers";
    saved.name.resize(200);
    // Using the long text as the search too puts a second field of the drawer under the same
    // strain.
    saved.find = saved.name;
    saved.schedule = MonitorSchedule{MonitorScheduleKind::manual, "UTC", {}, {}, true, {}, {}};
    MonitorEditorModel editing(&monitors, saved, services);
    const auto items =
        shownOver(home, "Editor/MonitorEditorDrawer.qml", standIn(editing), "580x900");
    // The title has to be there first, as an empty list of overflowing texts would prove nothing
    // about a title that is missing.
    ASSERT_TRUE(findItem(items, "editor.title"));
    EXPECT_EQ(textsOutsideTheirPane(items, "Longname", {}, 580), std::vector<std::string>{});
    // shownOver's script does nothing but dump, so this run, which has to move the pointer first,
    // builds the same kind of fixture itself.
    const auto fixture =
        QJsonDocument(QJsonObject{{"model", QJsonObject::fromVariantMap(standIn(editing))},
                                  {"width", 580},
                                  {"height", 900}})
            .toJson(QJsonDocument::Compact)
            .toStdString();
    // The order in the script counts: the hover has to come before the wait, and the wait gives
    // the tooltip time to appear before the dump is taken. A file name of its own keeps this dump
    // apart from d.json.
    const auto hovered =
        runViewHarness(home, "qrc:/qt/qml/Quarry/Editor/MonitorEditorDrawer.qml", fixture,
                       "hover editor.title\nwait 900\ndump tip.json\n", "580x900");
    ASSERT_EQ(hovered.status, 0) << hovered.err;
    const auto tip = findItem(dumpItems(home.base() / "tip.json"), "editor.title.help.text");
    ASSERT_TRUE(tip);
    // The tooltip has to carry all 200 characters, so a name too long for the drawer can still be
    // read in full.
    EXPECT_EQ(textsOf(*tip), std::vector<std::string>{saved.name});
    // Renaming shows it in the field, which keeps to the drawer too.
    editing.rename();
    // The model is copied again because the earlier map still describes the drawer as it was
    // before the rename.
    const auto renaming =
        shownOver(home, "Editor/MonitorEditorDrawer.qml", standIn(editing), "580x900");
    ASSERT_TRUE(findItem(renaming, "editor.name"));
    EXPECT_EQ(textsOutsideTheirPane(renaming, "Longname", {}, 580), std::vector<std::string>{});
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry::testing
