/*
 * Checks a voice screen model against a voice store on disk, with the command line as a second
 * writer. Most tests store a voice through learnt(), build the model over the fixture's backend,
 * edit through its setters, then compare what the model shows with what the store holds. Saves and
 * relearns finish in the background, so a test waits for them before reading results, whereas
 * reloads are checked as soon as the call returns. The last test runs the model with no backend at
 * all.
 */
#include <string>
#include <vector>

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include "Quarry/Platform/AsyncBridge.h"
#include "Quarry/Voice/VoiceProfileModel.h"
#include "QuarryEngine/Platform/Subprocess.h"
#include "tests/Quarry/AppTestSupport.h"
#include "tests/Quarry/support/AppProcess.h"
#include "tests/QuarryEngine/Backend/BackendFixture.h"
#include "tests/support/FakeGrokService.h"

namespace quarry {
namespace {
namespace QUARRY_UNIT {

using testing::sinceEpoch;

class VoiceTabTest : public ::testing::Test {
protected:
    // The test body's model is already destroyed here, while the fixture still lives. Background
    // work gets up to 60 seconds to end, and results already posted to the main thread are then
    // delivered, before the stores go away.
    void TearDown() override {
        EXPECT_TRUE(AsyncBridge::waitForIdle(60000));
        QCoreApplication::processEvents();
    }
    // Gives the store its version 1, under the handle janedoe. A failed assertion here ends this
    // helper, not the calling test.
    void learnt() {
        ASSERT_TRUE(fixture.voiceStore
                        ->applyBootstrap(VoiceBootstrapGeneration{"Dry.", "Widgets", {"One."}},
                                         "janedoe", sinceEpoch(100))
                        .ok());
    }
    // The command line, as another process editing the store.
    void quarryctl(std::vector<std::string> arguments) {
        Subprocess::Options options;
        options.executable = QUARRYCTL_PATH;
        options.arguments = std::move(arguments);
        // The child gets the fixture home's environment as its whole environment, so it edits the
        // same store as the model. The run is synchronous: the edit is done when this helper
        // returns.
        options.environment = testing::childEnvironment(fixture.home.programEnvironment());
        const auto run = Subprocess::run(options);
        ASSERT_TRUE(run.succeeded()) << run.standardError;
    }

    testing::BackendFixture fixture;
};

TEST_F(VoiceTabTest, AnEmptyStoreShowsDefaultsAndAVoiceLearntLaterAppearsWhenShown) {
    VoiceProfileModel model(fixture.backend());
    EXPECT_EQ(model.displayHandle(), "you");
    // With no stored handle the badge letter comes from the placeholder: "you" gives "Y".
    EXPECT_EQ(model.badgeInitial(), "Y");
    EXPECT_EQ(model.versionLine(), "Voice v1 · bootstrapped · @you");
    // Onboarding stores the voice after the tab was built.
    learnt();
    model.onboardingEnded();
    EXPECT_EQ(model.voice(), "Dry.");
    EXPECT_EQ(model.versionLine(), "Voice v1 · bootstrapped · @janedoe");
}

TEST_F(VoiceTabTest, ReloadsFollowOtherWritersExceptInFieldsWithUnsavedEdits) {
    learnt();
    VoiceProfileModel model(fixture.backend());
    // Leaves offer as the one field with an unsaved edit. The voice and the anchors stay
    // untouched, so a reload may replace them.
    model.setOffer("My own offer");
    quarryctl({"voice", "update", "--voice", "Bold.", "--offer", "Their offer", "--style-anchors",
               "A|B"});
    // Both occasions run on the same model, so the second also shows that a repeated reload still
    // spares the edit. The command changed three fields at once yet raised the version by one,
    // from 1 to 2, and "A|B" became two anchors.
    for (const auto& occasion : std::vector<std::function<void()>>{
             [&] { model.tabShown(); }, [&] { model.refreshOnActivate(); }}) {
        occasion();
        EXPECT_EQ(model.voice(), "Bold.");
        EXPECT_EQ(model.offer(), "My own offer");
        EXPECT_EQ(model.styleAnchors(), (QStringList{"A", "B"}));
        EXPECT_EQ(model.versionLine(), "Voice v2 · edited · @janedoe");
    }
}

TEST_F(VoiceTabTest, SavingTheToneKeepsAnchorsSetFromTheCommandLine) {
    learnt();
    VoiceProfileModel model(fixture.backend());
    // The model was built before this edit and still holds "One." as its anchor. Saving must write
    // the changed tone without putting that old list back.
    quarryctl({"voice", "update", "--style-anchors", "Ship it.|Go."});
    model.setVoice("Warmer.");
    model.save();
    ASSERT_TRUE(testing::workersSettled());
    const auto stored = fixture.voiceStore->voice().profile;
    EXPECT_EQ(stored->voice, "Warmer.");
    EXPECT_EQ(stored->offer, "Widgets");
    EXPECT_EQ(stored->styleAnchors, (std::vector<std::string>{"Ship it.", "Go."}));
    EXPECT_EQ(model.styleAnchors(), (QStringList{"Ship it.", "Go."}));
    EXPECT_EQ(model.version(), 3);
}

TEST_F(VoiceTabTest, SavedShowsOnlyAfterAStoredSaveAndClearsOnTheNextEdit) {
    VoiceProfileModel model(fixture.backend());
    model.setVoice("Nothing to save into.");
    // The store holds no voice yet, so this save stores nothing and must not report success.
    model.save();
    ASSERT_TRUE(testing::workersSettled());
    EXPECT_FALSE(model.savedFlash());
    EXPECT_EQ(model.saveTitle(), "Save");

    learnt();
    model.tabShown();
    EXPECT_EQ(model.voice(), "Nothing to save into.") << "an unsaved edit survives a reload";
    // Adds an empty post after the reloaded "One.", giving the save a blank entry to drop.
    model.addAnchor();
    model.save();
    ASSERT_TRUE(testing::workersSettled());
    EXPECT_TRUE(model.savedFlash());
    EXPECT_EQ(model.saveTitle(), "Saved");
    // The store dropped the empty post and kept the edited voice.
    EXPECT_EQ(model.styleAnchors(), (QStringList{"One."}));
    EXPECT_EQ(model.voice(), "Nothing to save into.");
    model.setAnchor(0, "Two.");
    EXPECT_FALSE(model.savedFlash());
    // The list has one entry, so indexes 5 and 7 are out of range, and both calls must leave it
    // unchanged.
    model.removeAnchor(5);
    model.setAnchor(7, "ignored");
    EXPECT_EQ(model.styleAnchors(), (QStringList{"Two."}));
}

TEST_F(VoiceTabTest, ASaveThatCannotReachTheFileSaysSoAndKeepsTheEdit) {
    learnt();
    VoiceProfileModel model(fixture.backend());
    model.setVoice("Warmer.");
    // A folder where the voice file's lock should be: the file stays as it was.
    const auto lock = fixture.home.root() / "Settings" / ".voice.json.lock";
    // A plain file at this path would keep the folder from being created, so it goes first.
    // Removing a path that doesn't exist is no error.
    std::filesystem::remove(lock);
    std::filesystem::create_directories(lock);
    model.save();
    ASSERT_TRUE(testing::workersSettled());
    EXPECT_EQ(model.saveErrorText(), VoiceProfileModel::saveFailure);
    EXPECT_FALSE(model.savedFlash());
    EXPECT_EQ(model.voice(), "Warmer.");

    // Once the file can be written, the same edit saves and the error goes.
    std::filesystem::remove(lock);
    // No setter is called again: the model must still count the voice as edited after the failed
    // save for this to store it.
    model.save();
    ASSERT_TRUE(testing::workersSettled());
    EXPECT_EQ(model.saveErrorText(), "");
    EXPECT_TRUE(model.savedFlash());
    ASSERT_TRUE(fixture.voiceStore->voice().profile);
    EXPECT_EQ(fixture.voiceStore->voice().profile->voice, "Warmer.");
}

TEST_F(VoiceTabTest, ARelearnStreamsThenClosesThePanelAndShowsTheNewVoice) {
    learnt();
    testing::FakeGrokService grok;
    grok.peer("turn");
    // The peer's scripted answer is a JSON array with one string, itself the JSON text of the new
    // voice.
    grok.peerSettings.set("ACP_PEER_ANSWERS",
                          boost::json::serialize(boost::json::array{
                              R"({"voice":"Fresh.","offer":"Kits","styleAnchors":["New."]})"}));
    fixture.configuration.grok = grok.service;
    VoiceProfileModel model(fixture.backend());
    // Raises the stored version to 2, so that version 1 at the end proves the relearn replaced the
    // voice and began the count again.
    model.setVoice("Edited.");
    model.save();
    ASSERT_TRUE(testing::workersSettled());
    ASSERT_EQ(model.version(), 2);

    model.beginRelearn();
    EXPECT_EQ(model.relearnHandle(), "janedoe");
    EXPECT_TRUE(model.showRelearn());
    // Spaces and the at sign are stripped while the case is kept for the status line. The stored
    // handle is lower case: " @Alice " shows as "@Alice" and ends as "alice".
    model.setRelearnHandle(" @Alice ");
    EXPECT_EQ(model.relearnStatusLine(), "Reading @Alice's posts to relearn your voice…");
    model.startRelearn();
    // The running state must be visible as soon as startRelearn returns, before the wait below.
    EXPECT_TRUE(model.relearning());
    EXPECT_EQ(model.relearnButtonTitle(), "Re-learning…");
    EXPECT_EQ(model.relearnPanelTitle(), "Re-learning your voice…");
    // Sent to the background: the run goes on.
    model.setShowRelearn(false);
    ASSERT_TRUE(testing::waitUntil([&] { return !model.relearning(); }, std::chrono::seconds(60)));
    EXPECT_FALSE(model.relearnStreaming());
    EXPECT_FALSE(model.showRelearn());
    EXPECT_EQ(model.voice(), "Fresh.");
    EXPECT_EQ(model.displayHandle(), "alice");
    EXPECT_EQ(model.versionLine(), "Voice v1 · bootstrapped · @alice");
}

// Without a backend there is nothing to store into or learn from, yet save still shows its
// confirmation.
TEST(VoiceTabFixture, AFixtureOnlyFlashesSavedAndNeverRelearns) {
    VoiceProfileModel model(std::nullopt);
    model.save();
    ASSERT_TRUE(testing::workersSettled());
    EXPECT_TRUE(model.savedFlash());
    model.beginRelearn();
    EXPECT_EQ(model.relearnHandle(), "");
    EXPECT_FALSE(model.canStartRelearn());
    // A handle is now present, so an empty one can't be the reason that startRelearn does nothing.
    model.setRelearnHandle("jane");
    model.startRelearn();
    EXPECT_FALSE(model.relearning());
    EXPECT_FALSE(model.relearnStreaming());
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry
