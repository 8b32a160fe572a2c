#include "Quarry/Settings/MailServerController.h"
#include "Quarry/Settings/SettingsModel.h"
#include "QuarryEngine/Backend/ReadinessService.h"
#include "QuarryEngine/Mail/MailSettingsStore.h"
#include "QuarryEngine/Search/XAPICredentialStore.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Quarry/Background/BackgroundHuntController.h"
#include "Quarry/Background/LeadNotifier.h"
#include "Quarry/Platform/AsyncBridge.h"
#include "Quarry/Platform/Clock.h"
#include "Quarry/Platform/FakeAppBundle.h"
#include "Quarry/Platform/FakeNotificationCenter.h"
#include "Quarry/Platform/MemoryUserDefaults.h"
#include "Quarry/Platform/NotificationSettings.h"
#include "Quarry/Settings/EmailCaptureController.h"
#include "Quarry/Settings/GrokEconomyController.h"
#include "Quarry/Settings/GrokHealthController.h"
#include "Quarry/Settings/SettingsCard.h"
#include "Quarry/Settings/SupportController.h"
#include "Quarry/Settings/XAPISettingsController.h"
#include "QuarryEngine/Grok/GrokPreferences.h"
#include "tests/Quarry/AppTestSupport.h"
#include "tests/QuarryEngine/Backend/BackendFixture.h"
#include "tests/support/FakeXAPI.h"

namespace quarry {
namespace {
namespace QUARRY_UNIT {

using Auth = NotificationAuthorization;

// The panel over real controllers in a temporary home: the hunt controller's systemctl is a
// recorder, the notification centre a fake, and the e-mail address captured straight into the
// user defaults; the X API is the loopback fake.
class SettingsModelTest : public ::testing::Test {
protected:
    void TearDown() override { EXPECT_TRUE(AsyncBridge::waitForIdle(30000)); }

    std::unique_ptr<SettingsModel> make(std::optional<std::string> capturedEmail = {}) {
        if (capturedEmail) defaults->set(EmailCaptureController::emailKey, *capturedEmail);
        bundle->executable = fixture.home.base() / "Quarry";
        hunt = std::make_unique<BackgroundHuntController>(
            bundle, fixture.home.environment(), [this](const std::vector<std::string>& arguments) {
                systemctlCalls.push_back(arguments);
                return 0;
            });
        notifier = std::make_unique<LeadNotifier>(center);
        email = std::make_unique<EmailCaptureController>(defaults, std::nullopt,
                                                         fixture.home.environment());
        support = std::make_unique<SupportController>(defaults, clock, bundle,
                                                      fixture.home.environment());
        health = std::make_unique<GrokHealthController>(fixture.backend(), clock);
        economy = std::make_unique<GrokEconomyController>(fixture.backend(), health.get());
        xApi = std::make_unique<XAPISettingsController>(fixture.backend(), health.get());
        SettingsModel::Parts parts;
        parts.hunt = hunt.get();
        parts.notifier = notifier.get();
        parts.emailCapture = email.get();
        parts.support = support.get();
        parts.grokHealth = health.get();
        parts.grokEconomy = economy.get();
        parts.xApiSettings = xApi.get();
        mail = std::make_unique<MailServerController>(
            MailSettingsStore(fixture.home.root(),
                              XAPICredentialStore::inSupportFolder(fixture.home.root())),
            LeadMailRoad::Environment{}, clock);
        parts.mailServer = mail.get();
        parts.emailEndpoint = [this] { return endpoint; };
        parts.monitors = [this] { return fixture.leadStore->monitors(); };
        parts.storageHealthy = [this] {
            ++storageChecks;
            return fixture.backend().readiness().storeHealthy();
        };
        parts.version = "1.2";
        parts.openNotificationSettings = [this] {
            ++settingsOpened;
            return desktopSettingsKnown;
        };
        return std::make_unique<SettingsModel>(std::move(parts));
    }

    void addMonitor(const std::string& id, MonitorEmailDelivery delivery) {
        auto monitor = testing::makeMonitor(id);
        monitor.emailDelivery = delivery;
        ASSERT_TRUE(fixture.leadStore->saveMonitor(monitor).ok());
    }

    testing::FakeXAPI xApiService;
    testing::BackendFixture fixture{{"QUARRY_X_API_BASE_URL", xApiService.baseURL()}};
    std::shared_ptr<FakeClock> clock =
        std::make_shared<FakeClock>(Timestamp::fromSeconds(1'780'000'000));
    std::shared_ptr<MemoryUserDefaults> defaults = std::make_shared<MemoryUserDefaults>();
    std::shared_ptr<FakeAppBundle> bundle = std::make_shared<FakeAppBundle>();
    std::shared_ptr<FakeNotificationCenter> center = std::make_shared<FakeNotificationCenter>();
    std::string endpoint = "http://127.0.0.1:9/";
    bool desktopSettingsKnown = true;
    int settingsOpened = 0;
    int storageChecks = 0;
    std::vector<std::vector<std::string>> systemctlCalls;
    std::unique_ptr<BackgroundHuntController> hunt;
    std::unique_ptr<LeadNotifier> notifier;
    std::unique_ptr<EmailCaptureController> email;
    std::unique_ptr<SupportController> support;
    std::unique_ptr<GrokHealthController> health;
    std::unique_ptr<GrokEconomyController> economy;
    std::unique_ptr<XAPISettingsController> xApi;
    std::unique_ptr<MailServerController> mail;
};

TEST_F(SettingsModelTest, TheCardsComeInTheirOrderAndAnEmptyEndpointShowsTheMailServerCard) {
    auto model = make();
    using C = SettingsModel::Card;
    EXPECT_EQ(
        model->cards(),
        testing::enumList({C::CardHandOff, C::CardEconomy, C::CardRelevanceJudge, C::CardXApiKey,
                           C::CardBackgroundHunting, C::CardNotifications, C::CardLeadsByEmail,
                           C::CardWebhook, C::CardSupport, C::CardFooter}));
    endpoint = "";
    EXPECT_EQ(
        model->cards(),
        testing::enumList({C::CardHandOff, C::CardEconomy, C::CardRelevanceJudge, C::CardXApiKey,
                           C::CardBackgroundHunting, C::CardNotifications, C::CardMailServer,
                           C::CardWebhook, C::CardSupport, C::CardFooter}));
    // A blank but not empty endpoint is still an endpoint, as the e-mail service reads it.
    EXPECT_EQ(settingsCardList(" ").size(), 10u);
}

TEST_F(SettingsModelTest, TheFooterSaysTheStorageIsSafeUntilTheMonitorStoreIsUnreadable) {
    auto model = make();
    ASSERT_TRUE(testing::workersSettled());
    // The check reads every record: a window that never shows the panel never makes it.
    EXPECT_EQ(storageChecks, 0);
    model->appeared();
    ASSERT_TRUE(testing::workersSettled());
    EXPECT_EQ(storageChecks, 1);
    EXPECT_TRUE(model->storageHealthy());
    EXPECT_EQ(model->footerText(), "Quarry 1.2 \u00b7 your monitors and memory are safe.");
    testing::writeBytes(fixture.home.root() / "Monitors" / "monitor-store.json", "{not json");
    // Asked again, on a worker, each time the panel appears.
    model->appeared();
    ASSERT_TRUE(testing::workersSettled());
    EXPECT_FALSE(model->storageHealthy());
    EXPECT_EQ(model->footerText(), "Quarry 1.2 \u00b7 storage needs recovery.");
    // And by a panel made afresh, once it appears.
    auto another = make();
    another->appeared();
    ASSERT_TRUE(testing::workersSettled());
    EXPECT_FALSE(another->storageHealthy());
}

TEST_F(SettingsModelTest, TheNotificationSwitchAsksOnlyWhileUndecidedAndElseOpensTheSettings) {
    struct Case {
        Auth status;
        bool shownOn;
        bool turnOn;
        int requests;
        int opened;
    };
    const std::vector<Case> cases = {
        {Auth::notDetermined, false, true, 1, 0}, {Auth::notDetermined, false, false, 0, 0},
        {Auth::authorized, true, false, 0, 1},    {Auth::authorized, true, true, 0, 1},
        {Auth::provisional, true, false, 0, 1},   {Auth::denied, false, true, 0, 1},
        {Auth::ephemeral, false, true, 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(notificationAuthorizationName(c.status)) +
                     (c.turnOn ? " on" : " off"));
        center = std::make_shared<FakeNotificationCenter>();
        center->status = c.status;
        settingsOpened = 0;
        auto model = make();
        model->appeared();
        ASSERT_TRUE(testing::waitUntil([&] { return notifier->status() == c.status; }));
        EXPECT_EQ(model->notificationsOn(), c.shownOn);
        model->setNotificationsOn(c.turnOn);
        ASSERT_TRUE(AsyncBridge::waitForIdle(30000));
        if (c.requests)
            ASSERT_TRUE(testing::waitUntil([&] { return notifier->status() == Auth::authorized; }));
        EXPECT_EQ(center->authorizationRequests, c.requests);
        EXPECT_EQ(settingsOpened, c.opened);
        // Only the user can change a decided permission, in the desktop's settings.
        if (c.opened) EXPECT_EQ(model->notificationsOn(), c.shownOn);
        EXPECT_EQ(notificationSwitchAction(c.status, c.turnOn),
                  c.requests ? NotificationSwitchAction::requestPermission
                  : c.opened ? NotificationSwitchAction::openSystemSettings
                             : NotificationSwitchAction::nothing);
    }
}

TEST_F(SettingsModelTest, WithoutKnownDesktopSettingsTheCardSaysWhereToLook) {
    center->status = Auth::denied;
    desktopSettingsKnown = false;
    auto model = make();
    model->appeared();
    ASSERT_TRUE(testing::waitUntil([&] { return notifier->status() == Auth::denied; }));
    EXPECT_EQ(model->notificationsHint(), "");
    model->setNotificationsOn(true);
    EXPECT_EQ(model->notificationsHint(), NotificationSettings::whereToLook);
    // Every opening starts without it.
    model->appeared();
    EXPECT_EQ(model->notificationsHint(), "");
}

TEST_F(SettingsModelTest, EmailDeliveringMonitorsNeedACapturedAddressAndOneMonitorNotOff) {
    struct Case {
        bool captured;
        std::vector<MonitorEmailDelivery> monitors;
        bool delivering;
    };
    using D = MonitorEmailDelivery;
    const std::vector<Case> cases = {
        {false, {D::instant, D::digest}, false},
        {true, {}, false},
        {true, {D::off, D::off}, false},
        {true, {D::off, D::instant, D::off}, true},
        {true, {D::digest}, true},
    };
    int n = 0;
    for (const auto& c : cases) {
        for (const auto& monitor : fixture.leadStore->monitors())
            (void)fixture.leadStore->deleteMonitor(monitor.id);
        for (const auto delivery : c.monitors) addMonitor("m" + std::to_string(++n), delivery);
        defaults = std::make_shared<MemoryUserDefaults>();
        auto model = c.captured ? make("me@example.com") : make();
        EXPECT_EQ(model->hasEmailDeliveringMonitors(), c.delivering) << n;
    }
    // Without a service and a captured address, the user's own mail server carries the leads.
    endpoint.clear();
    for (const auto& monitor : fixture.leadStore->monitors())
        (void)fixture.leadStore->deleteMonitor(monitor.id);
    addMonitor("mailed", D::instant);
    defaults = std::make_shared<MemoryUserDefaults>();
    SmtpSettings server;
    server.host = "127.0.0.1";
    server.port = 2525;
    server.security = SmtpSecurity::none;
    server.fromAddress = "quarry@example.com";
    server.toAddress = "me@example.com";
    ASSERT_FALSE(MailSettingsStore(fixture.home.root(),
                                   XAPICredentialStore::inSupportFolder(fixture.home.root()))
                     .save(server, std::nullopt));
    EXPECT_TRUE(make()->hasEmailDeliveringMonitors());
}

TEST_F(SettingsModelTest, TurningHuntingOffAsksFirstWhileLeadsAreMailedAndCancelKeepsItOn) {
    center->status = Auth::authorized;
    addMonitor("m1", MonitorEmailDelivery::instant);
    auto model = make("me@example.com");
    model->appeared();
    ASSERT_TRUE(testing::waitUntil([&] { return notifier->status() == Auth::authorized; }));
    model->setHuntOn(true);
    ASSERT_TRUE(model->huntOn());
    // Permission was decided already, so none is asked for.
    ASSERT_TRUE(AsyncBridge::waitForIdle(30000));
    EXPECT_EQ(center->authorizationRequests, 0);

    model->setHuntOn(false);
    EXPECT_TRUE(model->showHuntOffAlert());
    EXPECT_TRUE(model->huntOn());
    model->cancelHuntOff();
    EXPECT_FALSE(model->showHuntOffAlert());
    EXPECT_TRUE(model->huntOn());

    model->setHuntOn(false);
    model->confirmHuntOff();
    EXPECT_FALSE(model->huntOn());
    EXPECT_FALSE(
        std::filesystem::exists(BackgroundHuntController::plistPath(fixture.home.environment())));
}

TEST_F(SettingsModelTest, TurningHuntingOnLeavesTheNotificationSettingAlone) {
    center->status = Auth::notDetermined;
    auto model = make("");
    model->appeared();
    model->setHuntOn(true);
    ASSERT_TRUE(model->huntOn());
    ASSERT_TRUE(AsyncBridge::waitForIdle(30000));
    EXPECT_EQ(center->authorizationRequests, 0);
    EXPECT_EQ(notifier->status(), Auth::notDetermined);
    model->setHuntOn(false);
}

// Escape over the panel closes the sheet on top, one at a time, the panel last of all.
TEST_F(SettingsModelTest, DismissingClosesTheFrontMostSheetFirst) {
    auto model = make("");
    model->setShowContactSheet(true);
    model->setShowSetupGuide(true);
    model->setShowLegal(true);
    const auto shown = [&] {
        return std::vector<bool>{model->showContactSheet(), model->showSetupGuide(),
                                 model->showLegal()};
    };
    EXPECT_TRUE(model->showingSheet());
    model->dismissSheet();
    EXPECT_EQ(shown(), (std::vector<bool>{true, true, false}));
    model->dismissSheet();
    EXPECT_EQ(shown(), (std::vector<bool>{true, false, false}));
    model->dismissSheet();
    EXPECT_EQ(shown(), (std::vector<bool>{false, false, false}));
    EXPECT_FALSE(model->showingSheet());
    model->dismissSheet();
    EXPECT_FALSE(model->showingSheet());
}

TEST_F(SettingsModelTest, TheEmailSwitchOpensTheEntryAndTheBlockFollowsTheCapture) {
    auto model = make();
    EXPECT_FALSE(model->emailOn());
    EXPECT_EQ(model->emailBlock(), SettingsModel::EmailBlock::EmailHidden);
    model->setEmailOn(true);
    EXPECT_TRUE(model->emailOn());
    EXPECT_EQ(model->emailBlock(), SettingsModel::EmailBlock::EmailEntry);
    model->setDeliveryEmail("not an address");
    model->saveDeliveryEmail();
    EXPECT_EQ(model->emailError(), EmailCaptureController::invalidAddress);
    EXPECT_EQ(model->deliveryEmail(), "not an address");
    // A new opening starts with the entry closed and empty.
    model->appeared();
    EXPECT_EQ(model->emailBlock(), SettingsModel::EmailBlock::EmailHidden);
    EXPECT_EQ(model->deliveryEmail(), "");

    auto captured = make("me@example.com");
    EXPECT_EQ(captured->emailBlock(), SettingsModel::EmailBlock::EmailCaptured);
    EXPECT_EQ(captured->sendingTo(), "Sending to me@example.com.");
    EXPECT_TRUE(captured->showAlwaysOn());
    captured->runAlwaysOn();
    EXPECT_TRUE(captured->huntOn());
    EXPECT_FALSE(captured->showAlwaysOn());
}

TEST_F(SettingsModelTest, EconomyModeMovesTheBudgetLineAndTheXApiStatusPicksOneLine) {
    auto model = make();
    EXPECT_EQ(model->budgetLine(), "Up to 120 searches/day.");
    model->setEconomyOn(true);
    ASSERT_TRUE(testing::workersSettled());
    EXPECT_TRUE(model->economyOn());
    EXPECT_EQ(model->budgetLine(), "Up to 60 searches/day.");
    model->setEconomyOn(false);
    ASSERT_TRUE(testing::workersSettled());
    EXPECT_EQ(model->budgetLine(), "Up to 120 searches/day.");

    EXPECT_EQ(model->xApiStatus(), "");
    EXPECT_FALSE(model->showRemove());
    EXPECT_EQ(model->verifyTitle(), "Verify & Save");
    for (const auto& [draft, enabled] : std::vector<std::pair<QString, bool>>{
             {"", false}, {" \t\n", false}, {"x", true}, {" token ", true}}) {
        model->setKeyDraft(draft);
        EXPECT_EQ(model->verifyEnabled(), enabled) << draft.toStdString();
    }
}

// The X API status line says what became of the token in its tone: none yet, refused, verified.
TEST_F(SettingsModelTest, TheXApiStatusLineTakesTheToneOfWhatBecameOfTheToken) {
    using T = SettingsModel::Tone;
    auto model = make();
    EXPECT_EQ(model->xApiStatusTone(), T::ToneTertiary);
    const auto verify = [&](const char* token) {
        model->setKeyDraft(token);
        model->verifyAndSave();
        ASSERT_TRUE(testing::waitUntil([&] { return !xApi->isVerifying(); }));
    };

    xApiService.enqueue(testing::FakeXAPIReply::unauthorized());
    verify("wrong-token-123");
    EXPECT_FALSE(model->xApiStatus().isEmpty());
    EXPECT_EQ(model->xApiStatusTone(), T::ToneWarn);

    xApiService.acceptOnly("AAAAtoken-for-tests-9f8e7d");
    verify("AAAAtoken-for-tests-9f8e7d");
    EXPECT_EQ(model->xApiStatus(), "Verified \u2014 encrypted on this computer only.");
    EXPECT_EQ(model->xApiStatusTone(), T::ToneAccent);
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry
