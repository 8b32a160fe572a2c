/*
 * Draws the first-run screens and the voice tab one state at a time and compares their texts with
 * what the models supply. Each fixture begins as a snapshot of a real model's properties, over
 * which a test lays the few values that make its state. The view runs in a harness process with
 * that fixture, writes a dump into the temporary home, and the test reads the dump back. Since a
 * snapshot computes nothing, a value the real model would derive from another has to be set by
 * hand. Expected texts mostly come from the models' own tables, so these tests check choice and
 * order more than wording.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QMetaType>
#include <QtCore/QVariantMap>

#include "Quarry/Onboarding/OnboardingModel.h"
#include "Quarry/Setup/SetupGateModel.h"
#include "Quarry/Voice/VoiceProfileModel.h"
#include "tests/Quarry/AppTestSupport.h"
#include "tests/Quarry/ViewHarnessProcess.h"
#include "tests/support/TemporaryHome.h"

// The set-up gate's screens, onboarding's steps and the voice tab in the real view harness,
// over fixtures that carry the real models' properties, read back through the UI dump.
namespace quarry {
namespace {
namespace QUARRY_UNIT {

using namespace quarry::testing;
using Words = std::vector<std::string>;

// The named properties of a real model, as the fixture's model; an enumeration as its number,
// which is what the views compare with.
QVariantMap propertiesOf(const QObject& model, const std::vector<const char*>& names) {
    // A name the model does not have gives an invalid QVariant, not an error, so a misspelled name
    // shows up only as a missing value in the view.
    QVariantMap out;
    for (const char* name : names) {
        const auto value = model.property(name);
        // The conversion happens here because the map later becomes JSON, which has no
        // enumerations.
        out[name] =
            value.metaType().flags().testFlag(QMetaType::IsEnumeration) ? value.toInt() : value;
    }
    return out;
}

// Changes are laid over the snapshot after its enumerations became numbers, so a phase given as a
// change must be turned into a number as well.
template <typename Enum> int enumNumber(Enum value) {
    return static_cast<int>(value);
}

// Lays the changes over a copy of base: a key in both takes the new value, and a key missing from
// base is added. That is how offersXApi, which setupModel does not list, gets into a fixture.
QVariantMap with(QVariantMap base, const QVariantMap& changes) {
    for (auto it = changes.begin(); it != changes.end(); ++it) base[it.key()] = it.value();
    return base;
}

// Begins from a model simulated with its setup missing, so a screen given no changes shows that
// model's starting values.
QVariantMap setupModel(const QVariantMap& changes = {}) {
    const SetupGateModel real(SetupGateModel::Source::simulation(SetupReadiness::missing), {});
    return standInOf(
        real, with(propertiesOf(real, {"texts", "docsURL", "installCommand", "signInCommand",
                                       "altSignInRow", "agentPrompt", "copyResetMs", "routedError",
                                       "installError", "guidedPhase", "progressLines"}),
                   changes));
}

QVariantMap envelope(const char* code, const char* message) {
    return {{"code", code}, {"message", message}, {"agentAction", ""}};
}

// Runs `script` over the view `qml` with `properties` as its root's, in a window of `size`.
ViewRun show(const TemporaryHome& home, const std::string& qml, const QVariantMap& properties,
             const std::string& script, const std::string& size = "700x800") {
    // The properties become the root's JSON object, and the width and height are added to it, so
    // the root fills the window exactly.
    auto document = QJsonObject::fromVariantMap(properties);
    // Splits the size at the x: "700x800" gives width 700 and height 800. The whole string goes on
    // to the harness unchanged as the window size.
    const auto x = size.find('x');
    document["width"] = std::stoi(size.substr(0, x));
    document["height"] = std::stoi(size.substr(x + 1));
    auto run = runViewHarness(home, "qrc:/qt/qml/Quarry/" + qml,
                              QJsonDocument(document).toJson(QJsonDocument::Compact).toStdString(),
                              script, size);
    // Non-fatal checks, because GoogleTest's ASSERT macros cannot be used in a function that
    // returns a value. The caller gets the run either way.
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(run.status, 0) << run.err;
    return run;
}

boost::json::array shown(const TemporaryHome& home, const std::string& qml,
                         const QVariantMap& properties) {
    // Each call writes the same d.json, so the dump is read at once, before another call replaces
    // it. The harness has ended by then and the file is complete.
    show(home, qml, properties, "dump d.json\n");
    return dumpItems(home.base() / "d.json");
}

// The non-empty texts an item shows, without the symbols' glyphs (the icon font's private-use
// characters).
Words nonEmptyWordsOf(const boost::json::array& items, const std::string& name) {
    const auto item = findItem(items, name);
    // Records a failure and returns no words, so a missing item is reported by name and the
    // remaining cases still run.
    if (!item) {
        ADD_FAILURE() << "no " << name;
        return {};
    }
    Words words;
    // Looks at the first byte only. In UTF-8 the private-use characters U+E000 to U+F8FF begin
    // with 0xEE or 0xEF, while a bullet or a curly quote begins with 0xE2 and is kept. The cast is
    // needed because a signed char would hold 0xEE as a negative number and never compare equal.
    for (auto& text : textsOf(*item))
        if (!text.empty() && static_cast<unsigned char>(text[0]) != 0xEE &&
            static_cast<unsigned char>(text[0]) != 0xEF)
            words.push_back(std::move(text));
    return words;
}

// One state of one screen: the changes laid over the set-up model, the item whose texts are
// collected, and those texts complete and in order. A text too many fails the case just as a
// missing one does.
struct ScreenCase {
    std::string qml;
    QVariantMap changes;
    std::string root;
    Words words;
    // Items that must not show.
    std::vector<std::string> absent;
};

// The whole word list is compared, so a control that moved, vanished or appeared twice fails its
// case.
TEST(FirstRunViews, EachSetUpScreenShowsItsTextsInOrder) {
    const auto t = SetupGateModel::texts();
    // A key the table lacks gives an empty string. The words read from the view never contain one,
    // so the comparison fails instead of passing unnoticed.
    const auto w = [&](const char* key) { return t.value(key).toString().toStdString(); };
    // The link and the install command are written out here, not read from the model, so a change
    // to either in the model is noticed.
    const std::string docs = "https://docs.x.ai/docs/grok-cli";
    const std::string install = "curl -fsSL https://x.ai/cli/install.sh | bash";
    const auto routed = envelope("GROK_AUTH_REQUIRED", "Sign in to Grok first.");
    // Two progress lines in different colours. Each shows as two texts, its mark and then its
    // words, which is why the expected list has "•" before "Downloading…".
    const QVariantList lines{QVariantMap{{"mark", "•"},
                                         {"markColor", "accent"},
                                         {"textColor", "textPrimary"},
                                         {"text", "Downloading…"}},
                             QVariantMap{{"mark", "!"},
                                         {"markColor", "danger"},
                                         {"textColor", "textSecondary"},
                                         {"text", "curl: (6) no host"}}};
    // The part of the chooser that is the same with and without a banner; the title is left out
    // because the banner comes between it and the lead.
    const Words chooser = {w("chooserLead"), w("chooserDetail"), w("setUpForMe"),
                           w("rather"),      w("doItMyself"),    w("aiAgent"),
                           w("autoDetect"),  w("checkNow"),      docs};
    auto chooserWithBanner =
        Words{w("chooserTitle"), "GROK_AUTH_REQUIRED", "Sign in to Grok first."};
    // Gives title, error code, error message, then the common part.
    chooserWithBanner.insert(chooserWithBanner.end(), chooser.begin(), chooser.end());
    auto chooserAlone = Words{w("chooserTitle")};
    chooserAlone.insert(chooserAlone.end(), chooser.begin(), chooser.end());

    // With the X API offered: the third way beside the two others.
    auto chooserWithXApi = Words{w("chooserTitle"),
                                 w("chooserLead"),
                                 w("chooserDetail"),
                                 w("setUpForMe"),
                                 w("rather"),
                                 w("doItMyself"),
                                 w("aiAgent"),
                                 w("xApi"),
                                 w("autoDetect"),
                                 w("checkNow"),
                                 docs};

    // Several screens appear more than once, with different changes, to cover both sides of a
    // choice: with and without a routed error, or one per guided phase. Where a part must vanish,
    // its item is named as absent as well.
    const std::vector<ScreenCase> cases = {
        {"Setup/SetupChooser.qml", {}, "setup.chooser", chooserAlone, {"setup.chooser.error"}},
        {"Setup/SetupChooser.qml", {{"offersXApi", true}}, "setup.chooser", chooserWithXApi, {}},
        {"Setup/SetupChooser.qml",
         {{"routedError", routed}},
         "setup.chooser",
         chooserWithBanner,
         {}},
        {"Setup/GuidedLane.qml",
         {},
         "setup.guided",
         {w("setUpForMe"), w("guidedSubtitle"), w("installGrok"), w("back")},
         {}},
        {"Setup/GuidedLane.qml",
         {{"guidedPhase", enumNumber(SetupGateModel::GuidedPhase::Installing)},
          {"progressLines", lines}},
         "setup.guided",
         {w("installingTitle"), w("installingLine"), "•", "Downloading…", "!", "curl: (6) no host"},
         {}},
        {"Setup/GuidedLane.qml",
         {{"guidedPhase", enumNumber(SetupGateModel::GuidedPhase::SignInOpening)}},
         "setup.guided",
         {w("installedTitle"), w("signInLine"), w("signInLabel"), "grok", w("copy"),
          w("autoDetect")},
         {}},
        // A failure without an error: no banner, the log right under the header.
        {"Setup/GuidedLane.qml",
         {{"guidedPhase", enumNumber(SetupGateModel::GuidedPhase::Failed)}},
         "setup.guided",
         {w("failedTitle"), w("retryInstall"), w("doItMyself"), w("useAgent")},
         {"setup.guided.error"}},
        {"Setup/DoItMyselfLane.qml",
         {},
         "setup.manual",
         {w("doItMyself"), "1", w("step1"), w("step1Text"), install, w("copy"), "2", w("step2"),
          w("step2Text"), "grok", w("copy"), "3", w("step3"), w("step3Text"), w("openTerminal"),
          w("checkAgain"), docs, w("back")},
         {}},
        {"Setup/AIAgentLane.qml",
         {},
         "setup.agent",
         {w("aiAgent"), w("agentLead"),
          SetupGateModel(SetupGateModel::Source::simulation(SetupReadiness::missing), {})
              .property("agentPrompt")
              .toString()
              .toStdString(),
          w("copyPrompt"), w("checkAgain"), docs, w("agentNote"), w("back")},
         {}},
        {"Setup/AuthUnknownView.qml",
         {{"routedError", routed}},
         "setup.authUnknown",
         {w("authUnknownTitle"), w("authUnknownText"), "grok", w("copy"), w("openSignIn"),
          w("verifySetup"), w("autoDetect")},
         {}},
        {"Setup/AuthRequiredView.qml",
         {{"routedError", routed}},
         "setup.authRequired",
         {w("authRequiredTitle"), "GROK_AUTH_REQUIRED", "Sign in to Grok first.",
          w("authRequiredText"), "grok", w("copy"), w("or"), "grok login", w("copy"),
          w("openSignIn"), w("checkAgain"), w("autoDetect")},
         {}},
        {"Setup/AuthRequiredView.qml",
         {{"altSignInRow", ""}},
         "setup.authRequired",
         {w("authRequiredTitle"), w("authRequiredText"), "grok", w("copy"), w("openSignIn"),
          w("checkAgain"), w("autoDetect")},
         {"setup.authRequired.alternative", "setup.authRequired.error"}},
        // The routed error takes the explanation's place.
        {"Setup/ProbeFailedView.qml",
         {{"routedError", routed}},
         "setup.probeFailed",
         {w("probeFailedTitle"), "GROK_AUTH_REQUIRED", "Sign in to Grok first.", "grok", w("copy"),
          w("doItMyself"), w("checkAgain"), docs},
         {"setup.probeFailed.text"}},
        {"Setup/ProbeFailedView.qml",
         {},
         "setup.probeFailed",
         {w("probeFailedTitle"), w("probeFailedText"), "grok", w("copy"), w("doItMyself"),
          w("checkAgain"), docs},
         {"setup.probeFailed.error"}},
        {"Setup/ReadyView.qml",
         {},
         "setup.ready",
         {w("readyTitle"), w("readyText"), w("continue")},
         {}},
    };
    // All cases share one home, but each starts a harness of its own, so no view state carries
    // over from one to the next.
    TemporaryHome home;
    for (const auto& c : cases) {
        // The changes are part of the trace because the file name alone would not tell apart the
        // cases of one screen.
        SCOPED_TRACE(c.qml + " " +
                     QJsonDocument(QJsonObject::fromVariantMap(c.changes))
                         .toJson(QJsonDocument::Compact)
                         .toStdString());
        const auto items = shown(home, c.qml, {{"model", setupModel(c.changes)}});
        EXPECT_EQ(nonEmptyWordsOf(items, c.root), c.words);
        // The words alone would not reveal an item that is there but shows no text, so absence is
        // checked by name.
        for (const auto& name : c.absent) EXPECT_FALSE(findItem(items, name)) << name;
    }
}

// With a reset of 1000 ms, the presses come at about 0 and 500 and the second dump at about 1250.
// The first press's reset is due at 1000, a reset restarted by the second press would be due at
// 1500. "Copy" at 1250 therefore shows that the second press did not prolong the confirmation,
// with some 250 ms to spare on either side.
TEST(FirstRunViews, ACopyControlSaysCopiedUntilTheResetOfItsFirstPendingPress) {
    TemporaryHome home;
    // Two presses half a reset apart: the first press's reset ends the confirmation.
    show(home, "Setup/AuthUnknownView.qml", {{"model", setupModel({{"copyResetMs", 1000}})}},
         "click setup.authUnknown.signIn.copy\n"
         "dump a.json\n"
         "wait 500\n"
         "click setup.authUnknown.signIn.copy\n"
         "wait 750\n"
         "dump b.json\n");
    // Taken right after the first press, to show that the confirmation did appear; otherwise
    // "Copy" in the second dump would prove nothing.
    EXPECT_EQ(nonEmptyWordsOf(dumpItems(home.base() / "a.json"), "setup.authUnknown.signIn.copy"),
              Words{"Copied"});
    EXPECT_EQ(nonEmptyWordsOf(dumpItems(home.base() / "b.json"), "setup.authUnknown.signIn.copy"),
              Words{"Copy"});
}

TEST(FirstRunViews, ACommandRowShowsAtMostTwoLinesOfALongCommand) {
    TemporaryHome home;
    // Draws the screen with the given command and measures its row. A missing row gives 0, which
    // the check on the short command catches.
    const auto heightFor = [&](const std::string& command) {
        const auto items =
            shown(home, "Setup/AuthUnknownView.qml",
                  {{"model", setupModel({{"signInCommand", QString::fromStdString(command)}})}});
        const auto row = findItem(items, "setup.authUnknown.signIn.command");
        return row ? number(*row, "height") : 0.0;
    };
    // The height of a one-line row is measured, not written down, so the test does not depend on
    // the font's size.
    const double one = heightFor("grok");
    ASSERT_GT(one, 0);
    // On two lines of a 700 wide window 400 characters would get at most 3.5 pixels each, so the
    // command needs more lines than that. The row must still stop at twice the single height, give
    // or take 2 pixels for rounding.
    EXPECT_NEAR(heightFor(std::string(400, 'x')), 2 * one, 2);
}

// The model is built without its optional argument and supplies the starting values. Properties
// that normally follow from others, such as cleanedHandle and buildingLine, keep those values
// unless a change names them.
QVariantMap onboardingModel(const QVariantMap& changes) {
    const OnboardingModel real(std::nullopt);
    return standInOf(real,
                     with(propertiesOf(real, {"texts", "phase", "handle", "voice", "offer",
                                              "shownAnchors", "thoughts", "error", "hasError",
                                              "confirmError", "cleanedHandle", "buildingLine"}),
                          changes));
}

// Each step is drawn afresh from its own fixture. The test checks what the view makes of a phase,
// not how the model moves from one phase to the next.
TEST(FirstRunViews, OnboardingShowsEachStepFromItsModel) {
    const auto t = OnboardingModel::texts();
    const auto w = [&](const char* key) { return t.value(key).toString().toStdString(); };
    // A second root property beside the model, filled by hand; only the consent switch is checked
    // against it.
    const QVariantMap support{{"errorReportingEnabled", true}, {"consentAsked", false}};
    TemporaryHome home;

    // A handle of at-signs only: the button is dimmed; a failed run's message under the field.
    auto items = shown(
        home, "Onboarding/OnboardingView.qml",
        {{"support", support},
         {"model",
          onboardingModel({{"handle", "@@"}, {"error", "Rate limited."}, {"hasError", true}})}});
    // The "@" here is the label before the field. What was typed is not among these words and is
    // read from the field's text below.
    EXPECT_EQ(nonEmptyWordsOf(items, "onboarding"),
              (Words{w("welcome"), w("handlePrompt"), "@", "Rate limited.", w("build")}));
    // The field keeps the handle exactly as entered; the at-signs are not stripped from what the
    // user sees.
    EXPECT_EQ(findItem(items, "onboarding.handle")->at("text"), "@@");
    // The button stays visible, as the words above show, and is merely disabled, because nothing
    // but at-signs is no handle.
    EXPECT_EQ(findItem(items, "onboarding.build")->at("enabled"), false);

    items = shown(
        home, "Onboarding/OnboardingView.qml",
        {{"support", support},
         {"model",
          onboardingModel({{"phase", enumNumber(OnboardingModel::Phase::Building)},
                           {"buildingLine", "Reading @jane's posts to learn your voice…"}})}});
    // No thoughts are given, so the step shows its connecting and working texts. The line naming
    // the handle is supplied ready-made, since the snapshot would not build it.
    EXPECT_EQ(nonEmptyWordsOf(items, "onboarding"),
              (Words{w("welcome"), "Reading @jane's posts to learn your voice…", w("connecting"),
                     w("working"), w("skip")}));

    // Three of five anchors are shown; the consent switch shows the stored setting.
    items =
        shown(home, "Onboarding/OnboardingView.qml",
              {{"support", support},
               {"model", onboardingModel({{"phase", enumNumber(OnboardingModel::Phase::Confirm)},
                                          {"voice", "Dry."},
                                          {"offer", "Kits"},
                                          {"shownAnchors", QStringList{"“a”", "“b”", "“c”"}}})}});
    // The anchors arrive already cut to those that show and already in quotation marks; the view
    // adds neither.
    EXPECT_EQ(
        nonEmptyWordsOf(items, "onboarding"),
        (Words{w("confirmTitle"), w("confirmDetail"), w("voiceLabel"), "Dry.", w("offerLabel"),
               "Kits", w("anchorsLabel"), "“a”", "“b”", "“c”", w("consent"), w("enter")}));
    // True because errorReportingEnabled is true in the support map, so the switch shows the
    // setting without anyone touching it.
    EXPECT_EQ(findItem(items, "onboarding.reports")->at("checked"), true);

    // No anchors: no group; a failed write of the review shows under the switch.
    items =
        shown(home, "Onboarding/OnboardingView.qml",
              {{"support", support},
               {"model", onboardingModel({{"phase", enumNumber(OnboardingModel::Phase::Confirm)},
                                          {"confirmError", OnboardingModel::unsavedVoice}})}});
    // This fixture names no anchors, and the whole group must go, not just its rows, or its label
    // would stand over nothing.
    EXPECT_FALSE(findItem(items, "onboarding.anchors"));
    // The fixture uses the model's constant but the expected text is written out, which pins the
    // wording the user reads.
    EXPECT_EQ(nonEmptyWordsOf(items, "onboarding.confirmError"),
              Words{"Couldn't save your voice. Try again."});
}

// The titles and lines listed here are properties of the model too. They come along as they stand
// at the start, so a test that changes relearning must also set the button title that goes with
// it.
QVariantMap voiceModel(const QVariantMap& changes) {
    const VoiceProfileModel real(std::nullopt);
    return standInOf(real, with(propertiesOf(real, {"texts",
                                                    "voice",
                                                    "offer",
                                                    "styleAnchors",
                                                    "relearning",
                                                    "savedFlash",
                                                    "saveError",
                                                    "showRelearn",
                                                    "relearnHandle",
                                                    "relearnStreaming",
                                                    "relearnThoughts",
                                                    "displayHandle",
                                                    "badgeInitial",
                                                    "atHandle",
                                                    "versionLine",
                                                    "saveTitle",
                                                    "relearnButtonTitle",
                                                    "relearnPanelTitle",
                                                    "relearnStatusLine",
                                                    "canStartRelearn"}),
                                changes));
}

// Covers the tab by itself, the re-learn panel as it opens, the keyboard's way round that panel,
// and the panel during a run.
TEST(FirstRunViews, TheVoiceTabShowsThePostsTheVersionLineAndTheRelearnPanel) {
    const auto t = VoiceProfileModel::texts();
    const auto w = [&](const char* key) { return t.value(key).toString().toStdString(); };
    TemporaryHome home;
    // The title, version line and badge are given as finished strings, so what is tested is where
    // the view puts them. Three posts are given, to check that each gets an item.
    const QVariantMap profile{{"voice", "Dry."},
                              {"offer", "Kits"},
                              {"styleAnchors", QStringList{"One.", "Two.", "Three."}},
                              {"atHandle", "@janedoe"},
                              {"badgeInitial", "J"},
                              {"versionLine", "Voice v3 · edited · @janedoe"},
                              {"saveTitle", "Saved"},
                              {"relearning", true},
                              {"relearnButtonTitle", "Re-learning…"}};
    auto items = shown(home, "Voice/VoiceProfileView.qml", {{"model", voiceModel(profile)}});
    EXPECT_EQ(nonEmptyWordsOf(items, "voice.relearn"), Words{"Re-learning…"});
    // The button is off because relearning is true: a second run cannot be started over the first.
    EXPECT_EQ(findItem(items, "voice.relearn")->at("enabled"), false);
    // Saving stays possible during a re-learn, even while the button reads "Saved".
    EXPECT_EQ(findItem(items, "voice.save")->at("enabled"), true);
    EXPECT_EQ(nonEmptyWordsOf(items, "voice.save"), Words{"Saved"});
    EXPECT_EQ(nonEmptyWordsOf(items, "voice.handle"), Words{"@janedoe"});
    // Posts are numbered from 0, so post1 is the second, "Two.". Each repeats the badge letter and
    // the handle above its text.
    EXPECT_EQ(nonEmptyWordsOf(items, "voice.post1"), (Words{"J", "@janedoe", "Two."}));
    EXPECT_TRUE(findItem(items, "voice.post2"));
    // Three posts take the numbers 0 to 2; an item with number 3 would be one too many.
    EXPECT_FALSE(findItem(items, "voice.post3"));
    EXPECT_EQ(nonEmptyWordsOf(items, "voice.versionLine"), Words{"Voice v3 · edited · @janedoe"});
    // A run under way does not open the panel by itself; this fixture leaves showRelearn as the
    // model had it.
    EXPECT_FALSE(findItem(items, "relearn"));

    // The panel's entry state: the handle as stored, and the button off for an empty one. It
    // holds the keyboard from the handle on: Tab goes round its controls, never the tab's beneath.
    show(home, "Voice/VoiceProfileView.qml",
         {{"model", voiceModel({{"showRelearn", true},
                                {"relearnPanelTitle", "Re-learn your voice"},
                                {"canStartRelearn", false}})}},
         "wait 100\ndump d.json\nkey Tab\nkey Tab\nkey Tab\nwait 50\ndump round.json\n");
    // The run above wrote two dumps: d.json as the panel opened, and round.json after the three
    // Tabs. The waits in its script give the focus time to settle before each dump.
    items = dumpItems(home.base() / "d.json");
    // The placeholder is among the words because the handle is empty, and the start button's title
    // is listed although the button is off.
    EXPECT_EQ(nonEmptyWordsOf(items, "relearn"),
              (Words{"Re-learn your voice", w("relearnExplain"), "@", w("handlePlaceholder"),
                     w("cancel"), w("relearn")}));
    EXPECT_EQ(findItem(items, "relearn.start")->at("enabled"), false);
    // Focus starts in the handle without a click, so the user can type at once; the Tab check
    // below also counts from here.
    EXPECT_EQ(findItem(items, "relearn.handle")->at("focused"), true);
    // Close, the handle and Cancel (Re-learn is off): three Tabs come back to the handle.
    EXPECT_EQ(findItem(dumpItems(home.base() / "round.json"), "relearn.handle")->at("focused"),
              true);

    // Streaming: the handle the run was started with, and no thoughts yet.
    items = shown(home, "Voice/VoiceProfileView.qml",
                  {{"model", voiceModel({{"showRelearn", true},
                                         {"relearnStreaming", true},
                                         {"relearnPanelTitle", "Re-learning your voice…"},
                                         {"relearnStatusLine",
                                          "Reading @alice's posts to relearn your voice…"}})}});
    // The handle appears only within the status line, which is given as a finished string. Cancel
    // and Re-learn give way to a button that sends the run to the background.
    EXPECT_EQ(nonEmptyWordsOf(items, "relearn"),
              (Words{"Re-learning your voice…", "Reading @alice's posts to relearn your voice…",
                     w("connecting"), w("backgroundNote"), w("background")}));
    // The entry field is gone while a run is streaming, so the handle cannot be edited under it.
    EXPECT_FALSE(findItem(items, "relearn.handle"));
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry
