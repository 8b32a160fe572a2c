#include "Quarry/Settings/XAPISettingsController.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Quarry/Platform/AsyncBridge.h"
#include "Quarry/Settings/GrokHealthController.h"
#include "Quarry/Setup/SetupGateModel.h"
#include "QuarryEngine/Backend/GrokService.h"
#include "tests/Quarry/AppTestSupport.h"
#include "tests/QuarryEngine/Backend/BackendFixture.h"
#include "tests/support/FakeXAPI.h"

namespace quarry {
namespace {
namespace QUARRY_UNIT {

namespace fs = std::filesystem;
using testing::SignalLog;

// A backend in a temporary home whose X API is the loopback fake.
class XAPISettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        log.watch(&controller, &XAPISettingsController::modeChanged, "mode")
            .watch(&controller, &XAPISettingsController::keyDraftChanged, "keyDraft")
            .watch(&controller, &XAPISettingsController::hasTokenChanged, "hasToken")
            .watch(&controller, &XAPISettingsController::verifiedChanged, "verified")
            .watch(&controller, &XAPISettingsController::lastErrorChanged, "lastError")
            .watch(&controller, &XAPISettingsController::isVerifyingChanged, "isVerifying")
            .watch(&health, &GrokHealthController::statusValueChanged, "health");
    }
    void TearDown() override { EXPECT_TRUE(AsyncBridge::waitForIdle(30000)); }

    void verify(const std::string& draft) {
        controller.setKeyDraft(QString::fromStdString(draft));
        log.names.clear();
        controller.verifyAndSave();
        ASSERT_TRUE(testing::waitUntil([&] { return !controller.isVerifying(); }));
    }

    // Whether any file of the test's folders holds the text.
    bool anyFileHolds(const std::string& text) const {
        for (const auto& entry : fs::recursive_directory_iterator(fixture.home.base()))
            if (entry.is_regular_file() &&
                testing::readBytes(entry.path()).find(text) != std::string::npos)
                return true;
        return false;
    }

    testing::FakeXAPI xApi;
    testing::BackendFixture fixture{{"QUARRY_X_API_BASE_URL", xApi.baseURL()}};
    GrokHealthController health{fixture.backend()};
    XAPISettingsController controller{fixture.backend(), &health};
    SignalLog log;
};

TEST_F(XAPISettingsTest, AVerifiedTokenIsStoredSealedAndTurnsTheFallbackOn) {
    const std::string token = "AAAAtoken-for-tests-9f8e7d";
    xApi.acceptOnly(token);
    EXPECT_EQ(controller.modeName(), "disabled");

    verify("  " + token + " \n");

    EXPECT_EQ(log.names, (std::vector<std::string>{"isVerifying", "mode", "hasToken", "verified",
                                                   "keyDraft", "health", "isVerifying"}));
    EXPECT_EQ(controller.modeName(), "fallback");
    EXPECT_TRUE(controller.hasToken());
    EXPECT_TRUE(controller.verified());
    EXPECT_EQ(controller.keyDraft(), "");
    EXPECT_EQ(controller.lastError(), std::nullopt);
    ASSERT_EQ(xApi.requestCount(), 1u);
    EXPECT_EQ(xApi.requests()[0].authorization, "Bearer " + token);
    EXPECT_FALSE(anyFileHolds(token));

    // With the mode "always" a later verification keeps it.
    controller.setMode(XAPIMode::always);
    ASSERT_TRUE(testing::workersSettled());
    verify(token);
    EXPECT_EQ(controller.modeName(), "always");
}

// The set-up gate's way without Grok: a verified key lets the user on, and every search then
// goes through it.
TEST_F(XAPISettingsTest, TheSetUpGateGoesOnWithAVerifiedKeyAndSearchesThroughItAlone) {
    SetupGateModel plain(SetupGateModel::Source::simulation(SetupReadiness::missing), {});
    EXPECT_FALSE(plain.offersXApi());
    SetupGateModel::Parts parts;
    parts.xApi = &controller;
    SetupGateModel gate(SetupGateModel::Source::simulation(SetupReadiness::missing),
                        std::move(parts));
    EXPECT_TRUE(gate.offersXApi());
    gate.setLane(SetupGateModel::Lane::XApi);
    EXPECT_EQ(gate.screen(), SetupGateModel::Screen::XApi);
    EXPECT_FALSE(gate.canContinueWithXApi());
    gate.continueWithXApi();
    EXPECT_FALSE(gate.continued());

    const std::string token = "AAAAtoken-for-the-gate";
    xApi.acceptOnly(token);
    int changes = 0;
    QObject::connect(&gate, &SetupGateModel::xApiChanged, [&] { ++changes; });
    verify(token);
    EXPECT_GE(changes, 1);
    ASSERT_TRUE(gate.canContinueWithXApi());
    gate.continueWithXApi();
    EXPECT_TRUE(gate.continued());
    ASSERT_TRUE(testing::workersSettled());
    EXPECT_EQ(controller.modeName(), "always");
}

TEST_F(XAPISettingsTest, ARefusedTokenIsReportedAndTheDraftKept) {
    xApi.enqueue(testing::FakeXAPIReply::unauthorized());

    verify("wrong-token-123");

    EXPECT_EQ(log.names, (std::vector<std::string>{"isVerifying", "lastError", "isVerifying"}));
    EXPECT_FALSE(controller.lastErrorText().isEmpty());
    EXPECT_FALSE(controller.verified());
    EXPECT_FALSE(controller.hasToken());
    EXPECT_EQ(controller.keyDraft(), "wrong-token-123");
    EXPECT_EQ(controller.modeName(), "disabled");
    EXPECT_FALSE(anyFileHolds("wrong-token-123"));
}

TEST_F(XAPISettingsTest, ABlankDraftSendsAndPublishesNothing) {
    controller.setKeyDraft(" \n\t ");
    log.names.clear();
    controller.verifyAndSave();
    QCoreApplication::processEvents();
    EXPECT_TRUE(log.names.empty());
    EXPECT_EQ(xApi.requestCount(), 0u);
}

TEST_F(XAPISettingsTest, ForgetAndModeChangesRefreshTheCardAndGrokHealth) {
    controller.setKeyDraft("half-typed");
    log.names.clear();
    controller.forget();
    ASSERT_TRUE(testing::workersSettled());
    EXPECT_EQ(log.names, (std::vector<std::string>{"keyDraft", "health"}));
    EXPECT_FALSE(controller.hasToken());

    verify("a-good-token-456");
    ASSERT_TRUE(controller.hasToken());
    log.names.clear();
    controller.forget();
    ASSERT_TRUE(testing::workersSettled());
    EXPECT_EQ(log.names, (std::vector<std::string>{"hasToken", "verified", "health"}));
    // The routing the verified token turned on stays chosen.
    EXPECT_EQ(controller.modeName(), "fallback");
    EXPECT_FALSE(controller.hasToken());

    log.names.clear();
    controller.setMode(QStringLiteral("always"));
    ASSERT_TRUE(testing::workersSettled());
    EXPECT_EQ(log.names, (std::vector<std::string>{"mode", "health"}));
    EXPECT_EQ(fixture.backend().grok().grokPreferences().xApiMode, XAPIMode::always);
    controller.setMode(QStringLiteral("sometimes"));
    ASSERT_TRUE(testing::workersSettled());
    EXPECT_EQ(controller.modeName(), "always");
}

TEST_F(XAPISettingsTest, ATokenThatCannotBeForgottenSaysSo) {
    verify("a-good-token-456");
    ASSERT_TRUE(controller.hasToken());
    // A folder where the vault's file should be: the rewrite without the token fails.
    const auto vault = fixture.home.root() / "Settings" / "credentials.enc";
    fs::remove(vault);
    fs::create_directories(vault / "in-the-way");
    controller.forget();
    ASSERT_TRUE(testing::workersSettled());
    EXPECT_TRUE(controller.lastErrorText().startsWith("The X API token could not be removed: "))
        << controller.lastErrorText().toStdString();
}

TEST_F(XAPISettingsTest, AModeThatCannotBeSavedIsNotShownAsChosen) {
    // A file where the Settings folder should be.
    testing::writeBytes(fixture.home.root() / "Settings", "not a folder");
    controller.setMode(XAPIMode::always);
    ASSERT_TRUE(testing::workersSettled());
    EXPECT_EQ(log.names, (std::vector<std::string>{"lastError", "health"}));
    EXPECT_EQ(controller.modeName(), "disabled");
    EXPECT_EQ(controller.lastErrorText(), XAPISettingsController::modeSaveFailure);
}

TEST_F(XAPISettingsTest, AFailedSaveOfTheModeAlreadyStoredIsStillAFailure) {
    controller.setMode(XAPIMode::always);
    ASSERT_TRUE(testing::workersSettled());
    ASSERT_EQ(controller.modeName(), "always");
    // A folder where the preferences' lock file should be.
    const auto lock = fixture.home.root() / "Settings" / ".grok-preferences.json.lock";
    fs::remove(lock);
    fs::create_directories(lock / "in-the-way");
    controller.setMode(XAPIMode::always);
    ASSERT_TRUE(testing::workersSettled());
    EXPECT_EQ(controller.modeName(), "always");
    EXPECT_EQ(controller.lastErrorText(), XAPISettingsController::modeSaveFailure);
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry
