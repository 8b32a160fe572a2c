#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "Quarry/App/AppShellModel.h"
#include "Quarry/App/AppTab.h"
#include "Quarry/App/RootGates.h"
#include "Quarry/App/TermsConsent.h"
#include "Quarry/Platform/MemoryUserDefaults.h"

namespace quarry::testing {
namespace {
namespace QUARRY_UNIT {

TEST(AppTab, RawValuesNameTheCases) {
    std::vector<std::string> raw;
    for (const auto tab : AppTabs::allCases) {
        raw.emplace_back(AppTabs::rawValue(tab));
        EXPECT_EQ(AppTabs::fromRawValue(AppTabs::rawValue(tab)), tab);
    }
    EXPECT_EQ(raw, (std::vector<std::string>{"monitors", "leadInbox", "usage", "voice", "agents"}));
    for (const char* other : {"", "Monitors", "lead_inbox", "settings"})
        EXPECT_EQ(AppTabs::fromRawValue(other), std::nullopt) << other;
    EXPECT_EQ(AppTabs::tooltip(AppTab::voice), "Your Voice");
    EXPECT_EQ(AppTabs::symbol(AppTab::leadInbox), "scope");
}

// Each rail item's tab, shown, is the tab the item names; the brand mark's tab is not on the rail.
TEST(AppTab, TheRailShowsTheTabsItsItemsName) {
    AppShellModel shell;
    EXPECT_EQ(shell.shownTab(), AppShellModel::Tab::TabMonitors);
    std::vector<std::string> names;
    for (const auto& item : AppShellModel::railItems()) {
        const auto fields = item.toMap();
        shell.showTab(static_cast<AppShellModel::Tab>(fields.value("tab").toInt()));
        EXPECT_EQ(shell.tabName(), fields.value("name").toString());
        EXPECT_EQ(static_cast<int>(shell.shownTab()), fields.value("tab").toInt());
        names.push_back(shell.tabName().toStdString());
    }
    EXPECT_EQ(names, (std::vector<std::string>{"monitors", "leadInbox", "usage", "voice"}));
    shell.showTab(AppShellModel::Tab::TabAgents);
    EXPECT_EQ(shell.tab(), AppTab::agents);
}

// A monitor the launcher made is never made silently: from the launcher on screen the Monitors
// tab shows it; from one closed meanwhile a notice on the tab shown says so and links to it.
TEST(AppShell, TheLauncherShowsTheMonitorItMadeOrSaysSo) {
    AppShellModel shell;
    shell.showTab(AppShellModel::Tab::TabUsage);
    shell.openMonitorLauncher();
    shell.launcherMadeMonitor("Designers wanted", true);
    EXPECT_EQ(shell.tab(), AppTab::monitors);
    EXPECT_FALSE(shell.showMonitorLauncher());
    EXPECT_TRUE(shell.madeNotice().isEmpty());

    shell.showTab(AppShellModel::Tab::TabLeadInbox);
    shell.launcherMadeMonitor("Designers wanted", false);
    EXPECT_EQ(shell.tab(), AppTab::leadInbox);
    EXPECT_EQ(shell.madeNotice(),
              "Made \u201CDesigners wanted\u201D and started its run in Monitors.");
    shell.showMadeMonitor();
    EXPECT_EQ(shell.tab(), AppTab::monitors);
    EXPECT_TRUE(shell.madeNotice().isEmpty());

    // Shown already, or dismissed, it says nothing more; a tab change to Monitors clears it.
    shell.launcherMadeMonitor("Shown", false);
    EXPECT_TRUE(shell.madeNotice().isEmpty());
    shell.showTab(AppShellModel::Tab::TabVoice);
    shell.launcherMadeMonitor("Later", false);
    shell.dismissMadeNotice();
    EXPECT_TRUE(shell.madeNotice().isEmpty());
    EXPECT_EQ(shell.tab(), AppTab::voice);
    shell.launcherMadeMonitor("Later", false);
    shell.showTab(AppShellModel::Tab::TabMonitors);
    EXPECT_TRUE(shell.madeNotice().isEmpty());
}

TEST(TermsConsent, OnlyTheCurrentVersionExactlyCountsAsAccepted) {
    const std::vector<std::pair<std::optional<DefaultsValue>, bool>> cases = {
        {std::nullopt, true},
        {DefaultsValue(std::string("1.0.0")), false},
        {DefaultsValue(std::string("0.9.0")), true},
        {DefaultsValue(std::string("1.0.1")), true},
        {DefaultsValue(std::string("1.0")), true},
        {DefaultsValue(std::string("")), true},
        {DefaultsValue(std::string(" 1.0.0")), true},
        {DefaultsValue(true), true},
        {DefaultsValue(1.0), true},
    };
    for (const auto& [stored, needed] : cases) {
        MemoryUserDefaults defaults;
        if (stored) defaults.set(TermsConsent::acceptedVersionKey, *stored);
        EXPECT_EQ(TermsConsent::needsTermsConsent(defaults), needed);
    }
}

TEST(TermsConsent, AcceptingStoresTheVersionAndTheMomentAndSkippingReadsNothing) {
    MemoryUserDefaults defaults;
    FakeClock clock(Timestamp::fromSeconds(1'800'000'000));
    TermsConsent::recordTermsAcceptance(defaults, clock);
    EXPECT_EQ(defaults.string(TermsConsent::acceptedVersionKey), "1.0.0");
    EXPECT_EQ(defaults.date(TermsConsent::acceptedAtKey), clock.now());
    const QuarryEnvironment plain;
    EXPECT_FALSE(TermsConsent::termsGate(defaults, plain));

    MemoryUserDefaults fresh;
    EXPECT_TRUE(TermsConsent::termsGate(fresh, plain));
    EXPECT_FALSE(TermsConsent::termsGate(fresh, plain.with(TermsConsent::skipVariable, "")));
    EXPECT_FALSE(fresh.value(TermsConsent::acceptedVersionKey));
}

// The set-up and onboarding models as the gates see them, recording what is asked of them.
struct Models {
    bool setupContinued = false;
    bool onboardingDone = false;
    bool acceptsSetupError = true;
    bool onboardingHasError = false;
    bool quit = false;
    std::vector<std::string> calls;

    RootGates::Parts gateParts() {
        RootGates::Parts p;
        p.setupContinued = [this] { return setupContinued; };
        p.continueSetup = [this] { setupContinued = true; };
        p.routeSetupError = [this](const ErrorEnvelope&) {
            if (acceptsSetupError) setupContinued = false;
            return acceptsSetupError;
        };
        p.onboardingDone = [this] { return onboardingDone; };
        p.clearOnboardingSetupError = [this] { onboardingHasError = false; };
        p.reloadMonitors = [this] { calls.push_back("monitors"); };
        p.reloadLeadInbox = [this] { calls.push_back("leads"); };
        p.refreshUsage = [this] { calls.push_back("usage"); };
        p.refreshGrokHealth = [this] { calls.push_back("health"); };
        p.probeGrokLiveness = [this] { calls.push_back("probe"); };
        p.recordTermsAcceptance = [this] { calls.push_back("record"); };
        p.quit = [this] { quit = true; };
        return p;
    }
};

ErrorEnvelope setupError() {
    ErrorEnvelope e{};
    e.code = "GROK_CLI_NOT_FOUND";
    e.message = "Grok CLI not found";
    return e;
}

TEST(RootGates, TheUserGoesFromTermsThroughSetUpAndOnboardingToTheShell) {
    Models m;
    RootGates gates(m.gateParts(), true, true, true, true);
    int announced = 0;
    QObject::connect(&gates, &RootGates::screenChanged, [&] { ++announced; });
    EXPECT_EQ(gates.screen(), RootGates::Screen::Terms);

    // Becoming active behind the terms refreshes the screens but not the Grok health.
    gates.refreshOnActivate();
    EXPECT_EQ(m.calls, (std::vector<std::string>{"monitors", "leads", "usage"}));

    gates.accept();
    EXPECT_EQ(m.calls.back(), "record");
    EXPECT_EQ(gates.screen(), RootGates::Screen::Setup);
    gates.setupReadinessChanged(false);
    EXPECT_EQ(gates.screen(), RootGates::Screen::Setup);
    gates.setupReadinessChanged(true);
    EXPECT_EQ(gates.screen(), RootGates::Screen::Onboarding);

    // A set-up error during onboarding that the set-up model takes brings set-up back, over
    // onboarding, which keeps the rest of its state.
    m.onboardingHasError = true;
    gates.onboardingSetupErrorChanged(setupError());
    EXPECT_EQ(gates.screen(), RootGates::Screen::Setup);
    EXPECT_FALSE(m.onboardingHasError);
    gates.setupReadinessChanged(true);
    EXPECT_EQ(gates.screen(), RootGates::Screen::Onboarding);

    // One it does not take stays with onboarding; no error does nothing.
    m.acceptsSetupError = false;
    m.onboardingHasError = true;
    gates.onboardingSetupErrorChanged(setupError());
    gates.onboardingSetupErrorChanged(std::nullopt);
    EXPECT_EQ(gates.screen(), RootGates::Screen::Onboarding);
    EXPECT_TRUE(m.onboardingHasError);

    m.onboardingDone = true;
    gates.modelsChanged();
    EXPECT_EQ(gates.screen(), RootGates::Screen::Shell);
    EXPECT_TRUE(gates.gatesPassed());
    m.calls.clear();
    gates.refreshOnActivate();
    EXPECT_EQ(m.calls, (std::vector<std::string>{"monitors", "leads", "usage", "health", "probe"}));
    // terms, set-up, onboarding, set-up again, onboarding again, shell: five changes.
    EXPECT_EQ(announced, 5);
}

TEST(RootGates, EdgeCasesOfTheStartUp) {
    {
        // Terms accepted with an identity stored: the shell at once.
        Models m;
        RootGates gates(m.gateParts(), true, false, false, true);
        gates.accept();
        EXPECT_EQ(gates.screen(), RootGates::Screen::Shell);
    }
    {
        // No terms, no identity: set-up first.
        Models m;
        RootGates gates(m.gateParts(), false, true, true, true);
        EXPECT_EQ(gates.screen(), RootGates::Screen::Setup);
        // A set-up error with set-up not live is ignored.
        RootGates preview(m.gateParts(), false, true, true, false);
        m.setupContinued = true;
        preview.modelsChanged();
        EXPECT_EQ(preview.screen(), RootGates::Screen::Onboarding);
        preview.onboardingSetupErrorChanged(setupError());
        EXPECT_EQ(preview.screen(), RootGates::Screen::Onboarding);
        // Nor does readiness continue a preview's set-up.
        m.setupContinued = false;
        preview.setupReadinessChanged(true);
        EXPECT_FALSE(m.setupContinued);
    }
    {
        // Declining quits and writes nothing.
        Models m;
        RootGates gates(m.gateParts(), true, true, true, true);
        gates.decline();
        EXPECT_TRUE(m.quit);
        EXPECT_TRUE(m.calls.empty());
        EXPECT_EQ(gates.screen(), RootGates::Screen::Terms);
    }
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry::testing
