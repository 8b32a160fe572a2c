/*
 * Draws QML views in a separate harness process and checks the items they show. Each test gathers
 * a model's property values in a map, which is turned into JSON and handed to the harness with a
 * short script; the script dumps the shown items to a file under the temporary home, and the
 * checks look items up there by name. The view gets a copy of the values, never the live model, so
 * a test must change the model first and then draw the view again to see the effect.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QMetaProperty>
#include <QtCore/QVariantMap>

#include "Quarry/Agents/AgentsScreenModel.h"
#include "Quarry/Platform/FakePasteboard.h"
#include "Quarry/Platform/FakeUrlOpener.h"
#include "Quarry/Settings/ContactSupportModel.h"
#include "Quarry/Settings/JudgeSettingsController.h"
#include "Quarry/Settings/SettingsModel.h"
#include "Quarry/Usage/UsageScreenModel.h"
#include "tests/Quarry/AppTestSupport.h"
#include "tests/Quarry/ViewHarnessProcess.h"
#include "tests/support/TemporaryHome.h"

// The settings panel, the agents tab and the usage tab in the real view harness over fixture
// models that carry the models' own texts, read back through the UI dump.
namespace quarry {
namespace {
namespace QUARRY_UNIT {

using namespace quarry::testing;

// The model, and the view as large as the window, as a tab fills its place in the shell.
std::string fixtureOf(const QVariantMap& model, const std::string& size,
                      const QVariantMap& others = {}) {
    // The size is written as width, "x", height: for "600x500" the "x" is at index 3, so the width
    // is 600 and the height is read from index 4 on as 500. The keys "model", "width" and "height"
    // are set after `others` is copied in, so they win over entries of the same name there.
    const auto x = size.find('x');
    QJsonObject fixture = QJsonObject::fromVariantMap(others);
    fixture["model"] = QJsonObject::fromVariantMap(model);
    fixture["width"] = std::stoi(size.substr(0, x));
    fixture["height"] = std::stoi(size.substr(x + 1));
    return QJsonDocument(fixture).toJson(QJsonDocument::Compact).toStdString();
}

// What the view shows, and with `scrolled` named, what it shows once that list is scrolled to
// its end (a first run reads how far that is).
std::pair<boost::json::array, boost::json::array>
shownAndScrolled(const TemporaryHome& home, const std::string& qml, const QVariantMap& model,
                 const std::string& size, const std::string& scrolled,
                 const QVariantMap& others = {}) {
    // Each call is a run of its own and nothing carries over from the one before, not even a
    // scroll position. Both runs get the same fixture and size, so a distance measured in the
    // first still holds in the second.
    const auto harness = [&](const std::string& script) {
        auto run = runViewHarness(home, "qrc:/qt/qml/Quarry/" + qml, fixtureOf(model, size, others),
                                  script, size);
        // These are EXPECT and not ASSERT because a fatal assertion can only return from a
        // function without a result, and this lambda returns the run.
        EXPECT_FALSE(run.timedOut);
        EXPECT_EQ(run.status, 0) << run.err;
        return run;
    };
    // The script names the file without a folder; it is read back below from the home's base
    // folder.
    std::string script = "dump d.json\n";
    // The height of the whole content and the height of the visible part are read in the same run
    // as the first dump.
    if (!scrolled.empty())
        script += "read " + scrolled + " contentHeight\nread " + scrolled + " height\n";
    const auto first = harness(script);
    if (scrolled.empty()) return {dumpItems(home.base() / "d.json"), {}};
    // The furthest scroll position is the content's height less the visible height: content 1300
    // high in a list 500 high ends at 800. The list named must hold more than it can show, since
    // shorter content would give a negative position.
    const auto end = readValue(first, scrolled, "contentHeight").to_number<double>() -
                     readValue(first, scrolled, "height").to_number<double>();
    // The cast drops any fraction, so 800.6 becomes 800 and the list stops less than a pixel short
    // of its end. This run writes e.json only, which leaves the first run's d.json in place for
    // the line below.
    harness("set " + scrolled + " contentY " + std::to_string(int(end)) + "\ndump e.json\n");
    return {dumpItems(home.base() / "d.json"), dumpItems(home.base() / "e.json")};
}

// With no list named there is a single run, and the second array of the pair is empty.
boost::json::array shown(const TemporaryHome& home, const std::string& qml,
                         const QVariantMap& model, const std::string& size) {
    return shownAndScrolled(home, qml, model, size, "").first;
}

TEST(ScreenViews, TheSettingsPanelShowsItsCardsInOrderWithTheirTexts) {
    TemporaryHome home;
    const QVariantMap model{
        {"cards",
         enumList({SettingsModel::Card::CardHandOff, SettingsModel::Card::CardEconomy,
                   SettingsModel::Card::CardRelevanceJudge, SettingsModel::Card::CardXApiKey,
                   SettingsModel::Card::CardBackgroundHunting,
                   SettingsModel::Card::CardNotifications, SettingsModel::Card::CardLeadsByEmail,
                   SettingsModel::Card::CardSupport, SettingsModel::Card::CardFooter})},
        {"texts", SettingsModel::texts()},
        {"xApiModes", SettingsModel::xApiModes()},
        {"xApiMode", "disabled"},
        {"budgetLine", "Up to 120 searches/day."},
        {"showGrokLimitHint", false},
        {"showRemove", false},
        {"xApiStatus", ""},
        {"huntError", ""},
        {"notificationsHint", ""},
        {"emailError", ""},
        {"showHuntOffAlert", false},
        {"verifyTitle", "Verify & Save"},
        {"emailBlock", static_cast<int>(SettingsModel::EmailBlock::EmailHidden)},
        {"storageHealthy", false},
        {"footerText", "Quarry 1.2 \u00b7 storage needs recovery."},
    };
    // The panel is 500 high: the top of the list first, then its end.
    const auto [items, end] = shownAndScrolled(
        home, "Settings/SettingsView.qml", withDefaults(SettingsModel::staticMetaObject, model),
        "600x500", "settings.list",
        // The card asks its controller to read what is saved as it opens.
        {{"judge",
          QVariantMap{{"$standIn",
                       QVariantMap{{"properties",
                                    withDefaults(JudgeSettingsController::staticMetaObject,
                                                 {{"texts", JudgeSettingsController::texts()},
                                                  {"backends", JudgeSettingsController::backends()},
                                                  {"backend", "auto"}})},
                                   {"functions", QStringList{"refresh"}}}}}}});
    // The cards are split by the dump they are looked for in: these four in the one taken at the
    // top of the list, the other six in the one taken at its end. A card that grows much taller
    // can push a neighbour out of its dump.
    const std::vector<std::string> top = {"settings.handOff", "settings.economy", "settings.judge",
                                          "settings.xApi"};
    const std::vector<std::string> bottom = {"settings.hunt",    "settings.notifications",
                                             "settings.email",   "settings.reports",
                                             "settings.contact", "settings.footer"};
    // Heights are compared within one dump only, because scrolling shifts every card between the
    // two.
    for (const auto& [shownItems, names] : {std::pair{items, top}, std::pair{end, bottom}}) {
        // The start lies far above the window, so a first card that is partly scrolled off the
        // top, with a negative y, still passes.
        double lastY = -1000;
        for (const auto& name : names) {
            const auto item = findItem(shownItems, name);
            // A missing card ends the test here, before the empty optional would be read.
            ASSERT_TRUE(item) << name;
            // The comparison is strict, so two cards drawn at the same height fail as well as two
            // in the wrong order.
            EXPECT_GT(number(*item, "y"), lastY) << name;
            lastY = number(*item, "y");
        }
    }
    // Texts looked up by key follow the model when its wording changes, while those spelled out
    // below pin the wording itself.
    const auto texts = SettingsModel::texts();
    const auto t = [&](const char* key) { return texts.value(key).toString().toStdString(); };
    // The whole list is compared, so an extra text in the card fails the test just as a missing
    // one does.
    EXPECT_EQ(wordsOf(items, "settings.handOff"),
              (std::vector<std::string>{t("handOffTitle"), t("handOffDetail")}));
    EXPECT_EQ(wordsOf(items, "settings.economy"),
              (std::vector<std::string>{t("economyTitle"), t("economyDetail"),
                                        "Up to 120 searches/day."}));
    const auto judge = wordsOf(items, "settings.judge");
    // Only the card's first two texts are checked, and this guards the two indexes; what follows
    // them in the card is left open.
    ASSERT_GE(judge.size(), 2u);
    EXPECT_EQ(judge[0], "Relevance judge");
    EXPECT_EQ(judge[1], JudgeSettingsController::texts().value("detail").toString().toStdString());
    EXPECT_EQ(wordsOf(end, "settings.hunt"),
              (std::vector<std::string>{"Background hunting",
                                        "Runs your monitors hourly with local Grok \u2014 even "
                                        "when Quarry is closed."}));
    EXPECT_EQ(wordsOf(end, "settings.email"),
              (std::vector<std::string>{"Leads by email", "New leads straight to your inbox "
                                                          "\u2014 reply from your phone."}));
    EXPECT_EQ(wordsOf(end, "settings.footer.status"),
              (std::vector<std::string>{"Quarry 1.2 \u00b7 storage needs recovery."}));
    // Nothing is shown that the fixture did not ask for.
    EXPECT_FALSE(findItem(items, "settings.xApi.remove"));
    EXPECT_FALSE(findItem(items, "settings.xApi.status"));
    EXPECT_FALSE(findItem(items, "settings.huntOffAlert"));
    // The email card is looked for in the dump of the list's end, so its address field must be
    // looked for there too.
    EXPECT_FALSE(findItem(end, "settings.email.address"));
}

// Every property of a model as it stands, for a fixture.
QVariantMap propertiesOf(const QObject& model) {
    // Starting at the offset takes the properties the model's own class declares and leaves out
    // inherited ones such as QObject's objectName. The result is a snapshot: later changes to the
    // model do not reach it.
    QVariantMap out;
    const auto* meta = model.metaObject();
    for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i)
        out[meta->property(i).name()] = asQmlValue(meta->property(i).read(&model));
    return out;
}

TEST(ScreenViews, TheContactSheetWithoutAServiceSavesAReportAndOffersToCopyOrShowIt) {
    TemporaryHome home;
    // The fakes take the place of the desktop's clipboard and link opener, and the environment of
    // the temporary home is what puts the saved report under the path checked at the end.
    auto local = std::make_shared<const LocalSupportReport>(
        LocalSupportReport::Parts{home.environment(),
                                  {},
                                  std::make_shared<FakePasteboard>(),
                                  std::make_shared<FakeUrlOpener>()});
    ContactSupportModel model(
        [](const std::string&, const std::optional<std::string>&) { return true; },
        [] { return false; }, local);
    model.setMessage("The run stops after the first search.");
    // The model is captured by reference and its properties are read anew on each call, so the
    // same lambda draws the sheet before and after the report is saved. Each call writes d.json
    // again, hence the result is kept in `items`.
    const auto sheet = [&] {
        auto run =
            runViewHarness(home, "qrc:/qt/qml/Quarry/Settings/ContactSupportSheet.qml",
                           fixtureOf(propertiesOf(model), "440x320"), "dump d.json\n", "440x320");
        EXPECT_EQ(run.status, 0) << run.err;
        return dumpItems(home.base() / "d.json");
    };

    auto items = sheet();
    const auto texts = ContactSupportModel::texts();
    const auto t = [&](const char* key) { return texts.value(key).toString().toStdString(); };
    const auto words = wordsOf(items, "contactSheet");
    // Both introductions are checked, so a sheet that showed the two together would fail.
    EXPECT_NE(std::ranges::find(words, t("localIntro")), words.end());
    EXPECT_EQ(std::ranges::find(words, t("intro")), words.end());
    // No reply address to ask for: the user passes the report on.
    EXPECT_FALSE(findItem(items, "contactSheet.email"));
    EXPECT_EQ(wordsOf(items, "contactSheet.send"), (std::vector<std::string>{"Save report"}));
    EXPECT_FALSE(findItem(items, "contactSheet.copyReport"));

    // The report is sent on the model itself, as the drawn sheet holds only copied values. The
    // sending may go on after the call returns, so the test waits for it to end before it looks at
    // the outcome and draws again.
    model.send();
    ASSERT_TRUE(waitUntil([&] { return !model.sending(); }));
    ASSERT_TRUE(model.reportSaved());
    items = sheet();
    EXPECT_EQ(wordsOf(items, "contactSheet.thanks"),
              (std::vector<std::string>{model.outcome().toStdString()}));
    // Only the start is compared, since the rest of the file name after "report-" is not fixed by
    // the test.
    EXPECT_TRUE(model.outcome().startsWith(
        "Saved as " + QString::fromStdString(home.root().string()) + "/Support/report-"));
    EXPECT_EQ(wordsOf(items, "contactSheet.copyReport"), (std::vector<std::string>{"Copy report"}));
    EXPECT_EQ(wordsOf(items, "contactSheet.showFile"), (std::vector<std::string>{"Show file"}));
    // Once the report is saved, the message field and the send button must have given way to the
    // outcome.
    EXPECT_FALSE(findItem(items, "contactSheet.message"));
    EXPECT_FALSE(findItem(items, "contactSheet.send"));
}

TEST(ScreenViews, TheAgentsTabOpensOnGrokWithTheConnectButtonAndTheNeutralCaption) {
    TemporaryHome home;
    AgentsScreenModel real([](AgentTool) { return MCPConnector::Result{}; }, nullptr);
    QVariantMap model;
    // QObject::property returns an invalid value for a name the class does not have, without an
    // error, so these names must be kept in step with the model's properties and with what the
    // view reads.
    for (const char* name :
         {"tool", "tabs", "oneClick", "connected", "stepTitle", "connectTitle", "caption",
          "captionWarns", "connectedTitle", "connectedDetail", "snippet", "note", "copied",
          "copyTitle", "showRaw", "rawToggleTitle", "showManual", "texts"})
        model[name] = real.property(name);
    const auto items = shown(home, "Agents/AgentsView.qml", model, "900x1100");
    const auto grok = findItem(items, "agents.tab.Grok");
    ASSERT_TRUE(grok);
    EXPECT_EQ(grok->at("checked"), true);
    EXPECT_EQ(findItem(items, "agents.tab.Cursor")->at("checked"), false);
    EXPECT_EQ(wordsOf(items, "agents.step1"),
              (std::vector<std::string>{"Connect Grok \u2014 one click"}));
    EXPECT_EQ(wordsOf(items, "agents.connect"), (std::vector<std::string>{"Connect Grok"}));
    EXPECT_EQ(
        wordsOf(items, "agents.caption"),
        (std::vector<std::string>{
            "One click \u2014 Quarry writes the config file for you, on this computer. What your "
            "agent then reads through Quarry goes to that agent's own model."}));
    EXPECT_EQ(wordsOf(items, "agents.rawToggle"),
              (std::vector<std::string>{"Show the raw connection"}));
    // The test never calls connectTool, so the view must not claim a connection.
    EXPECT_FALSE(findItem(items, "agents.connected"));
    EXPECT_FALSE(findItem(items, "agents.snippet"));
}

// The long line of an entry mended over a stale one wraps inside its card, as "Wrote …" does.
TEST(ScreenViews, TheAgentsTabsConnectedDetailWrapsInsideItsCard) {
    TemporaryHome home;
    // Both outcomes must keep the text inside the card, but only the first has a line long enough
    // to need wrapping.
    for (const auto kind :
         {MCPConnector::Result::Kind::updated, MCPConnector::Result::Kind::connected}) {
        AgentsScreenModel real(
            [kind](AgentTool) {
                // The path is only text for the model to show; this connector writes no file.
                return MCPConnector::Result{kind, "~/.codex/config.toml"};
            },
            nullptr);
        // The tool is chosen before connecting, and the properties are copied after both calls, so
        // that the fixture holds the connected state of Codex.
        real.selectTool("Codex");
        real.connectTool();
        QVariantMap model;
        for (const char* name :
             {"tool", "tabs", "oneClick", "connected", "stepTitle", "connectTitle", "caption",
              "captionWarns", "connectedTitle", "connectedDetail", "snippet", "note", "copied",
              "copyTitle", "showRaw", "rawToggleTitle", "showManual", "texts"})
            model[name] = real.property(name);
        const auto items = shown(home, "Agents/AgentsView.qml", model, "820x900");
        const auto card = findItem(items, "agents.connected");
        const auto detail = findItem(items, "agents.connected.detail");
        ASSERT_TRUE(card && detail);
        // Right edges are compared, then bottom edges: a card at x 20 and 780 wide ends at 800,
        // and the detail may end there but not beyond.
        EXPECT_LE(number(*detail, "x") + number(*detail, "width"),
                  number(*card, "x") + number(*card, "width"));
        EXPECT_LE(number(*detail, "y") + number(*detail, "height"),
                  number(*card, "y") + number(*card, "height"));
        // Staying inside the card is not enough here, because a line cut short would do that too;
        // a height over 20 shows that the text takes more than one line.
        if (kind == MCPConnector::Result::Kind::updated)
            EXPECT_GT(number(*detail, "height"), 20) << "one unwrapped line of 12 px type";
    }
}

TEST(ScreenViews, TheUsageTabShowsTheEmptyStateAndTheLastWeekNote) {
    TemporaryHome home;
    // The values are written out by hand, so the test covers how the view shows them and not how
    // the usage is counted.
    const QVariantMap model{
        {"timeRange", "lastWeek"},
        {"rangeOptions", UsageScreenModel::rangeOptions()},
        {"subtitle", "Last week \u00b7 spend vs. yield by monitor"},
        {"tiles", QVariantList{QVariantMap{{"title", "Posts scanned"}, {"value", "0"}},
                               QVariantMap{{"title", "Strong leads"}, {"value", "0"}},
                               QVariantMap{{"title", "Est. value"}, {"value", "$0.00"}},
                               QVariantMap{{"title", "Search calls"}, {"value", "0"}}}},
        {"showSavings", false},
        {"rows", QVariantList{}},
        {"isEmpty", true},
        {"footerNote", "Estimates."},
        {"rangeNote", "Grok CLI savings are shown for Today and Last 24h only \u2014 X API "
                      "counters reset daily."},
        {"texts", UsageScreenModel::texts()},
    };
    const auto items = shown(home, "Usage/UsageView.qml",
                             withDefaults(UsageScreenModel::staticMetaObject, model), "900x700");
    EXPECT_EQ(wordsOf(items, "usage.subtitle"),
              (std::vector<std::string>{"Last week \u00b7 spend vs. yield by monitor"}));
    EXPECT_EQ(wordsOf(items, "usage.empty"),
              (std::vector<std::string>{"No monitor runs in this period",
                                        "Try a wider range, or run a monitor and come back."}));
    // Tiles are numbered from 0, so tile2 is the third entry of the fixture's list, the estimated
    // value.
    EXPECT_EQ(wordsOf(items, "usage.tile2"), (std::vector<std::string>{"Est. value", "$0.00"}));
    EXPECT_EQ(wordsOf(items, "usage.rangeNote"),
              (std::vector<std::string>{"Grok CLI savings are shown for Today and Last 24h only "
                                        "\u2014 X API counters reset daily."}));
    // The savings are switched off by their own flag in the fixture, while the list by monitor has
    // no rows to show.
    EXPECT_FALSE(findItem(items, "usage.savings"));
    EXPECT_FALSE(findItem(items, "usage.byMonitor"));
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry
