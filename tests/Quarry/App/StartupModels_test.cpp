#include <gtest/gtest.h>

#include <boost/json.hpp>

#include "Quarry/App/StartupModels.h"
#include "Quarry/Platform/AsyncBridge.h"
#include "tests/Quarry/AppTestSupport.h"
#include "tests/QuarryEngine/Backend/BackendFixture.h"
#include "tests/support/FakeGrokService.h"

// The start-up gates over the real set-up, onboarding and voice-tab models: what the doctor
// and a voice run find moves the user between the screens.
namespace quarry {
namespace {
namespace QUARRY_UNIT {

class StartupModelsTest : public ::testing::Test {
protected:
    void TearDown() override {
        EXPECT_TRUE(AsyncBridge::waitForIdle(60000));
        QCoreApplication::processEvents();
    }

    // The app's gates with the terms accepted and no identity stored: set-up, then onboarding.
    std::unique_ptr<RootGates> gatesOver(SetupGateModel& setup, OnboardingModel& onboarding,
                                         VoiceProfileModel* voice) {
        RootGates::Parts parts;
        StartupModels::fillParts(parts, setup, onboarding);
        parts.reloadMonitors = parts.reloadLeadInbox = parts.refreshUsage = [] {};
        parts.refreshGrokHealth = parts.probeGrokLiveness = [] {};
        parts.recordTermsAcceptance = parts.quit = [] {};
        auto gates = std::make_unique<RootGates>(std::move(parts), false, true, true, true);
        StartupModels::connect(*gates, setup, onboarding, voice);
        return gates;
    }

    testing::BackendFixture fixture;
};

TEST_F(StartupModelsTest, ADoctorThatFindsGrokReadyPassesSetUpAndOnboardingEndsInTheShell) {
    testing::FakeGrokService grok;
    fixture.configuration.grok = grok.service;
    SetupGateModel setup(SetupGateModel::Source::live(fixture.backend()), {});
    OnboardingModel onboarding(fixture.backend());
    VoiceProfileModel voice(fixture.backend());
    auto gates = gatesOver(setup, onboarding, &voice);
    EXPECT_EQ(gates->screen(), RootGates::Screen::Setup);

    // The gate's first check: no click continues it.
    setup.checkNow();
    ASSERT_TRUE(testing::waitUntil([&] { return gates->screen() != RootGates::Screen::Setup; }));
    EXPECT_TRUE(setup.isReady());
    EXPECT_TRUE(setup.continued());
    EXPECT_EQ(gates->screen(), RootGates::Screen::Onboarding);

    // A voice stored in the background while onboarding is skipped reaches the voice tab.
    ASSERT_TRUE(fixture.voiceStore
                    ->applyBootstrap(VoiceBootstrapGeneration{"Dry.", "Widgets", {"One."}},
                                     "janedoe", testing::sinceEpoch(100))
                    .ok());
    EXPECT_EQ(voice.voice(), "");
    onboarding.skipToBackground();
    EXPECT_EQ(gates->screen(), RootGates::Screen::Shell);
    EXPECT_EQ(voice.voice(), "Dry.");
    EXPECT_EQ(voice.displayHandle(), "janedoe");
}

TEST_F(StartupModelsTest, ASetUpErrorMetByOnboardingReopensTheGateAtItsReadiness) {
    fixture.configuration.environment = fixture.configuration.environment.with(
        "PATH", (fixture.home.base() / "empty-bin").string());
    SetupGateModel setup(SetupGateModel::Source::live(fixture.backend()), {});
    OnboardingModel onboarding(fixture.backend());
    auto gates = gatesOver(setup, onboarding, nullptr);
    // As the ready screen's "Continue" does.
    setup.continueToApp();
    ASSERT_EQ(gates->screen(), RootGates::Screen::Onboarding);

    onboarding.setHandle("@alice");
    onboarding.start();
    ASSERT_TRUE(testing::waitUntil([&] { return gates->screen() == RootGates::Screen::Setup; },
                                   std::chrono::seconds(60)));
    ASSERT_TRUE(setup.routedError().has_value());
    EXPECT_TRUE(SetupReadinessRules::isSetupClass(*setup.routedError()));
    EXPECT_EQ(setup.readiness(), SetupReadiness::missing);
    EXPECT_EQ(setup.screen(), SetupGateModel::Screen::Chooser);
    EXPECT_FALSE(setup.continued());
    // Onboarding gave its error away and waits at the handle it was given.
    EXPECT_FALSE(onboarding.setupError().has_value());
    EXPECT_FALSE(onboarding.hasError());
    EXPECT_EQ(onboarding.phase(), OnboardingModel::Phase::EnterHandle);
    EXPECT_EQ(onboarding.handle(), "@alice");
    setup.stopPolling();
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry
