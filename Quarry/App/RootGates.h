#pragma once

#include <functional>
#include <optional>

#include <QtCore/QObject>

#include "QuarryCore/Error/ErrorEnvelope.h"

namespace quarry {

// Which of four screens fills the window — the terms, the Grok set-up gate, first-run voice
// onboarding or the shell — and how the user moves from one to the next. The screen models it
// consults are reached through `Parts`, so that each can be tested alone.
class RootGates : public QObject {
    Q_OBJECT
    Q_PROPERTY(Screen screen READ screen NOTIFY screenChanged)
    Q_PROPERTY(bool gatesPassed READ gatesPassed NOTIFY screenChanged)

public:
    enum class Screen { Terms, Setup, Onboarding, Shell };
    Q_ENUM(Screen)

    struct Parts {
        // The set-up model: whether it has continued, making it continue, and whether it takes
        // an error as a set-up error (it then shows again).
        std::function<bool()> setupContinued;
        std::function<void()> continueSetup;
        std::function<bool(const ErrorEnvelope&)> routeSetupError;
        // The onboarding model: done, and clearing its set-up error.
        std::function<bool()> onboardingDone;
        std::function<void()> clearOnboardingSetupError;
        // What becoming active refreshes, in this order; the last two only with the shell shown.
        std::function<void()> reloadMonitors;
        std::function<void()> reloadLeadInbox;
        std::function<void()> refreshUsage;
        std::function<void()> refreshGrokHealth;
        std::function<void()> probeGrokLiveness;
        // Accepting writes the record; declining quits.
        std::function<void()> recordTermsAcceptance;
        std::function<void()> quit;
    };

    RootGates(Parts parts, bool termsGate, bool setupGate, bool onboardingGate, bool isLiveSetup,
              QObject* parent = nullptr);

    Screen screen() const;
    bool gatesPassed() const { return screen() == Screen::Shell; }

    bool termsGate() const { return termsGate_; }
    bool setupGate() const { return setupGate_; }
    bool onboardingGate() const { return onboardingGate_; }

    Q_INVOKABLE void accept();
    Q_INVOKABLE void decline();
    // The set-up model's readiness changed (never called for its first value).
    void setupReadinessChanged(bool ready);
    // The onboarding model's set-up error changed (never called for its first value).
    void onboardingSetupErrorChanged(const std::optional<ErrorEnvelope>& error);
    // The app became active.
    Q_INVOKABLE void refreshOnActivate();
    // A screen model changed what it shows (set-up continued, onboarding done).
    Q_INVOKABLE void modelsChanged();

Q_SIGNALS:
    void screenChanged();

private:
    void update(const std::function<void()>& change);

    Parts parts_;
    bool termsGate_;
    bool setupGate_;
    bool onboardingGate_;
    bool isLiveSetup_;
    // The screen last announced, so that a model's own change is noticed.
    Screen shown_;
};

} // namespace quarry
