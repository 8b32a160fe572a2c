/*
 * Picks the window's screen by testing the gates in a fixed order, and announces a change only
 * when the picked screen differs from the one last announced. User actions and model signals that
 * can move the screen all end in modelsChanged, which makes that comparison.
 */
#include "Quarry/App/RootGates.h"

namespace quarry {

// shown_ is declared last, so screen() runs here once parts_ and the flags are set. It may already
// call setupContinued and onboardingDone, so those must be filled beforehand.
RootGates::RootGates(Parts parts, bool termsGate, bool setupGate, bool onboardingGate,
                     bool isLiveSetup, QObject* parent)
    : QObject(parent), parts_(std::move(parts)), termsGate_(termsGate), setupGate_(setupGate),
      onboardingGate_(onboardingGate), isLiveSetup_(isLiveSetup), shown_(screen()) {}

RootGates::Screen RootGates::screen() const {
    if (termsGate_) return Screen::Terms;
    if (setupGate_ && !parts_.setupContinued()) return Screen::Setup;
    if (onboardingGate_ && !parts_.onboardingDone()) return Screen::Onboarding;
    return Screen::Shell;
}

void RootGates::update(const std::function<void()>& change) {
    change();
    modelsChanged();
}

void RootGates::accept() {
    update([this] {
        parts_.recordTermsAcceptance();
        termsGate_ = false;
    });
}

void RootGates::decline() {
    // Nothing is written: the next start asks again.
    parts_.quit();
}

void RootGates::setupReadinessChanged(bool ready) {
    if (!ready || !isLiveSetup_) return;
    update([this] { parts_.continueSetup(); });
}

void RootGates::onboardingSetupErrorChanged(const std::optional<ErrorEnvelope>& error) {
    if (!error || !isLiveSetup_) return;
    update([this, &error] {
        // Routing comes first, so an error the set-up model refuses stays with onboarding.
        // setupGate_ is raised because the app may have started without that gate.
        if (!parts_.routeSetupError(*error)) return;
        parts_.clearOnboardingSetupError();
        setupGate_ = true;
    });
}

void RootGates::refreshOnActivate() {
    parts_.reloadMonitors();
    parts_.reloadLeadInbox();
    parts_.refreshUsage();
    if (!gatesPassed()) return;
    parts_.refreshGrokHealth();
    parts_.probeGrokLiveness();
}

void RootGates::modelsChanged() {
    const auto now = screen();
    if (now == shown_) return;
    shown_ = now;
    Q_EMIT screenChanged();
}

} // namespace quarry
