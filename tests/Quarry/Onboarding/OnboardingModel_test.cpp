/*
 * Walks the onboarding model from entering a handle through building to confirming and done, and
 * checks what is left in the identity file and the voice store. A model built on std::nullopt has
 * no backend, so the test plays the worker and passes results to apply() itself. A run started on
 * fixture.backend() goes through a worker, with a fake Grok or none, and its outcome arrives
 * later, so those tests wait before they look.
 */
#include <filesystem>
#include <string>
#include <vector>

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include "Quarry/Onboarding/OnboardingModel.h"
#include "Quarry/Platform/AsyncBridge.h"
#include "QuarryCore/Setup/SetupReadiness.h"
#include "QuarryEngine/Platform/Files.h"
#include "tests/Quarry/AppTestSupport.h"
#include "tests/QuarryEngine/Backend/BackendFixture.h"
#include "tests/support/FakeGrokService.h"

namespace quarry {
namespace {
namespace QUARRY_UNIT {

using E = ACPTurnEvent;

class OnboardingTest : public ::testing::Test {
protected:
    void TearDown() override {
        // TearDown runs before the fixture's members are destroyed, so workers still using its
        // home finish first. processEvents then runs what they queued for this thread.
        EXPECT_TRUE(AsyncBridge::waitForIdle(60000));
        QCoreApplication::processEvents();
    }
    // The answer is passed as text inside a JSON array, so {"a":1} is set as ["{\"a\":1}"]. Call
    // this before fixture.backend(), as the fake is reached through the fixture's configuration.
    void answer(testing::FakeGrokService& grok, const std::string& json) {
        grok.peer("turn");
        grok.peerSettings.set("ACP_PEER_ANSWERS",
                              boost::json::serialize(boost::json::array{json.c_str()}));
        fixture.configuration.grok = grok.service;
    }
    std::string identityFile() const {
        return Files::read(fixture.home.root() / "Settings" / "identity.json").bytes;
    }

    testing::BackendFixture fixture;
};

// A tool's name is trimmed and put on its own line, after a line break if text already stands
// there. So "Hi" and " read " give "Hi\n→ read\n", and two tools in a row get a blank line between
// them, because the first already ended its line. A blank name adds nothing.
TEST(OnboardingThoughts, ReasoningAsItComesToolsOnLinesOfTheirOwnAnswersNever) {
    const std::vector<std::pair<std::vector<E>, std::string>> cases = {
        {{E::toolActivity("search")}, "→ search\n"},
        {{E::reasoningDelta("Hi"), E::toolActivity(" read ")}, "Hi\n→ read\n"},
        {{E::toolActivity("a"), E::toolActivity("b")}, "→ a\n\n→ b\n"},
        {{E::toolActivity(" \n "), E::answerDelta("{}")}, ""},
        {{E::reasoningDelta("R1"), E::toolActivity(" T "), E::reasoningDelta("R2")},
         "R1\n→ T\nR2"}};
    for (const auto& [events, expected] : cases) {
        OnboardingModel model(std::nullopt);
        for (const auto& e : events) model.append(e);
        EXPECT_EQ(model.thoughts().toStdString(), expected);
    }
}

TEST(OnboardingFixture, CleaningStartAndTheResultPaths) {
    OnboardingModel model(std::nullopt);
    model.setHandle(" @@ \n ");
    model.start();
    EXPECT_EQ(model.phase(), OnboardingModel::Phase::EnterHandle);
    // Both @ signs go, not just the leading one, along with the outer white space, while handle()
    // keeps the text as typed.
    model.setHandle(" @ja@ne \n");
    EXPECT_EQ(model.cleanedHandle(), "jane");
    EXPECT_EQ(model.buildingLine(), "Reading @jane's posts to learn your voice…");
    model.start();
    EXPECT_EQ(model.phase(), OnboardingModel::Phase::Building);
    EXPECT_EQ(model.handle(), " @ja@ne \n");

    const auto failure = [](std::optional<ErrorEnvelope> e) {
        return VoiceBootstrapResult{false, {}, {}, {}, {}, std::move(e)};
    };
    // A sign-in error is kept in setupError() and not in error(): the step shows no error of its
    // own, and the phase goes back to the handle.
    model.apply(failure(ErrorEnvelope::fromCatalog("GROK_AUTH_REQUIRED", "Sign in.")));
    EXPECT_EQ(model.phase(), OnboardingModel::Phase::EnterHandle);
    EXPECT_FALSE(model.hasError());
    ASSERT_TRUE(model.setupError().has_value());
    model.start();
    EXPECT_TRUE(model.setupError().has_value()) << "start leaves the set-up error alone";
    // The empty message shows that hasError() can't be read off the text: it is true while error()
    // is "".
    model.apply(failure(ErrorEnvelope::fromCatalog("VOICE_BOOTSTRAP_FAILED", "")));
    EXPECT_TRUE(model.hasError());
    EXPECT_EQ(model.error(), "");
    model.start();
    // A result marked as successful but without a generation counts as a failure and gets the
    // fallback text.
    model.apply(VoiceBootstrapResult{true, {}, {}, {}, {}, {}});
    EXPECT_EQ(model.error(), "Couldn't read your voice. Try again.");

    model.start();
    model.apply(
        VoiceBootstrapResult{true,
                             {},
                             {},
                             VoiceBootstrapGeneration{"Dry.", "Tools", {"a", "b", "c", "d", "e"}},
                             {},
                             {}});
    EXPECT_EQ(model.phase(), OnboardingModel::Phase::Confirm);
    // Five anchors are held, but just the first three are shown, each in curly quotes.
    EXPECT_EQ(model.styleAnchors().size(), 5);
    EXPECT_EQ(model.shownAnchors(), (QStringList{"“a”", "“b”", "“c”"}));
    model.confirm();
    EXPECT_TRUE(model.done());
}

TEST_F(OnboardingTest, TheIdentityIsSavedBeforeGrokAndTheReviewedVoiceIsStored) {
    testing::FakeGrokService grok;
    answer(grok, R"({"voice":"Short.","offer":"Widgets","styleAnchors":["Ship it.","Go."]})");
    OnboardingModel model(fixture.backend());
    model.setHandle("@JaneDoe ");
    model.start();
    // Waits for the phase to leave Building, not to reach Confirm, so a failed run ends the wait
    // early and the assertion on Confirm prints its error.
    ASSERT_TRUE(
        testing::waitUntil([&] { return model.phase() != OnboardingModel::Phase::Building; },
                           std::chrono::seconds(60)));
    // Written by the run's worker before it asks Grok (a run without Grok keeps it too, below).
    EXPECT_NE(identityFile().find("\"janedoe\""), std::string::npos) << identityFile();
    ASSERT_EQ(model.phase(), OnboardingModel::Phase::Confirm) << model.error().toStdString();
    EXPECT_EQ(model.voice(), "Short.");
    model.setOffer("Hand-made widgets");
    model.confirm();
    EXPECT_TRUE(model.done());
    const auto stored = fixture.voiceStore->voice().profile;
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->offer, "Hand-made widgets");
    EXPECT_EQ(stored->styleAnchors, (std::vector<std::string>{"Ship it.", "Go."}));
}

// Accepting the learned voice as shown is no edit: the profile stays the learned version 1, and
// only a changed field makes it an edited version.
TEST(OnboardingReview, OnlyAChangedFieldCountsAsAnEdit) {
    const VoiceProfile stored{"Short.", "Widgets", {"Ship it.", "Go."},      {},
                              {},       1,         VoiceSource::bootstrapped};
    struct Case {
        VoiceUpdateRequest request;
        bool changes;
    };
    // An unset field leaves the stored one alone, and so does a voice of "". Anchors are compared
    // as a list: losing "Ship it." is a change, an extra blank one is not.
    const std::vector<Case> cases = {
        {{"Short.", "Widgets", std::vector<std::string>{"Ship it.", "Go."}}, false},
        // As the store keeps it: trimmed, blank texts and anchors dropped.
        {{" Short.\n", "Widgets ", std::vector<std::string>{"Ship it.", " ", "Go."}}, false},
        {{"", std::nullopt, std::nullopt}, false},
        {{"Short!", "Widgets", std::vector<std::string>{"Ship it.", "Go."}}, true},
        {{std::nullopt, "Mugs", std::nullopt}, true},
        {{std::nullopt, std::nullopt, std::vector<std::string>{"Go."}}, true},
    };
    for (std::size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(OnboardingModel::changesProfile(cases[i].request, stored), cases[i].changes) << i;
}

TEST_F(OnboardingTest, ASkippedRunStillStoresTheVoiceButItsResultChangesNothing) {
    testing::FakeGrokService grok;
    answer(grok, R"({"voice":"Later.","offer":"Kits","styleAnchors":[]})");
    OnboardingModel model(fixture.backend());
    model.setHandle("alice");
    model.start();
    // Ends onboarding for the user while the worker goes on, so done() is true with the phase
    // still at Building.
    model.skipToBackground();
    EXPECT_TRUE(model.done());
    ASSERT_TRUE(testing::waitUntil([&] { return fixture.voiceStore->voice().profile.has_value(); },
                                   std::chrono::seconds(60)));
    // The profile may appear in the store before the worker has ended. Waiting on and running the
    // queued events gives the result its chance to reach the model; otherwise the checks below
    // could pass merely because it was still on its way.
    ASSERT_TRUE(AsyncBridge::waitForIdle(60000));
    QCoreApplication::processEvents();
    EXPECT_EQ(model.phase(), OnboardingModel::Phase::Building);
    EXPECT_EQ(model.voice(), "");
    EXPECT_FALSE(model.hasError());
    EXPECT_FALSE(model.setupError().has_value());
}

TEST_F(OnboardingTest, WithoutGrokTheRunHandsASetUpErrorToTheOwner) {
    // PATH names a folder this test puts nothing in, so no Grok is found there. It is changed
    // before backend() is called.
    fixture.configuration.environment = fixture.configuration.environment.with(
        "PATH", (fixture.home.base() / "empty-bin").string());
    OnboardingModel model(fixture.backend());
    int announced = 0;
    QObject::connect(&model, &OnboardingModel::setupErrorChanged, [&] { ++announced; });
    model.setHandle("alice");
    model.start();
    ASSERT_TRUE(
        testing::waitUntil([&] { return model.phase() == OnboardingModel::Phase::EnterHandle; },
                           std::chrono::seconds(60)));
    ASSERT_TRUE(model.setupError().has_value()) << model.error().toStdString();
    EXPECT_TRUE(SetupReadinessRules::isSetupClass(*model.setupError()));
    EXPECT_EQ(announced, 1);
    EXPECT_FALSE(model.hasError());
    EXPECT_NE(identityFile().find("\"alice\""), std::string::npos);
}

TEST_F(OnboardingTest, AConfirmWhoseWriteStoresNothingStaysOnTheStepWithTheError) {
    OnboardingModel model(fixture.backend());
    // Reaches Confirm without a run, so the model has a voice to save while the store is still
    // empty.
    model.apply(VoiceBootstrapResult{
        true, {}, {}, VoiceBootstrapGeneration{"Warm.", "Mugs", {"Hi."}}, {}, {}});
    ASSERT_EQ(model.phase(), OnboardingModel::Phase::Confirm);
    // No profile is stored: the store keeps nothing.
    model.confirm();
    EXPECT_FALSE(model.done());
    EXPECT_EQ(model.phase(), OnboardingModel::Phase::Confirm);
    EXPECT_EQ(model.confirmError(), "Couldn't save your voice. Try again.");

    ASSERT_TRUE(fixture.voiceStore
                    ->applyBootstrap(VoiceBootstrapGeneration{"x", "y", {}}, "bob",
                                     testing::sinceEpoch(100))
                    .ok());
    // The same reviewed text is tried again: with a profile in place it replaces "x" by "Warm.",
    // and the earlier error is cleared.
    model.confirm();
    EXPECT_TRUE(model.done());
    EXPECT_EQ(model.confirmError(), "");
    EXPECT_EQ(fixture.voiceStore->voice().profile->voice, "Warm.");
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry
