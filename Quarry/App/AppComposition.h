#pragma once

#include <memory>
#include <optional>

#include <QtCore/QObject>
#include <QtCore/QVariantMap>

#include "Quarry/App/AboutModel.h"
#include "Quarry/App/AppShellModel.h"
#include "Quarry/App/RootGates.h"
#include "Quarry/App/TermsConsentModel.h"
#include "Quarry/Inbox/LeadInboxViewModel.h"
#include "Quarry/Monitors/MonitorSidebar.h"
#include "Quarry/Monitors/MonitorsScreenModel.h"
#include "Quarry/Monitors/MonitorsViewModel.h"
#include "Quarry/Onboarding/OnboardingModel.h"
#include "Quarry/Platform/Pasteboard.h"
#include "Quarry/Platform/RelativeTimeTicker.h"
#include "Quarry/Platform/UrlOpener.h"
#include "Quarry/Platform/UserDefaults.h"
#include "Quarry/Reply/ReplyDrawerModel.h"
#include "Quarry/Settings/GrokEconomyController.h"
#include "Quarry/Settings/GrokHealthController.h"
#include "Quarry/Settings/XAPISettingsController.h"
#include "Quarry/Setup/SetupGateModel.h"
#include "Quarry/Usage/UsageViewModel.h"
#include "Quarry/Voice/VoiceProfileModel.h"
#include "QuarryCore/Environment/QuarryEnvironment.h"
#include "QuarryEngine/Backend/QuarryBackend.h"

namespace quarry {

class AppEvents;
class BackgroundHuntController;
class EmailCaptureController;
class LeadNotifier;
class MailServerController;
class SupportController;
class LeadNoticeOpener;
class UpdateManager;

// The window's composition root: the production stores and the one backend, the app-wide
// controllers (each made once here and handed to the screens that use it), the screen models,
// and the start-up gates, all living as long as the window.
class AppComposition : public QObject {
    Q_OBJECT

public:
    // `environment` is the window's one reading of the process's variables. `pasteboard` is the
    // desktop's clipboard and `urlOpener` its browser, which only the UI side can reach. Every
    // screen model and app-wide controller is handed `backend`; without one, the backend over
    // the environment's support folder is made here, once.
    AppComposition(QuarryEnvironment environment, std::shared_ptr<Pasteboard> pasteboard,
                   std::shared_ptr<UrlOpener> urlOpener = nullptr,
                   std::optional<QuarryBackend> backend = std::nullopt, QObject* parent = nullptr);

    // What the main window is built with.
    QVariantMap windowProperties();
    // Becoming active refreshes the screens.
    void applicationBecameActive();
    // The window is shown and active, or not: relative times follow the clock only while it is.
    void setWindowActive(bool active);
    // The launch work, skipped under a test harness.
    void runLaunchWork();

    const QuarryBackend& backend() const { return backend_; }
    GrokHealthController& grokHealth() const { return *grokHealth_; }
    // Shows what a notice names, as an opened notice does (the desktop's request to open a
    // lead comes here too).
    LeadNoticeOpener& noticeOpener() const { return *noticeOpener_; }
Q_SIGNALS:
    // An opened notice wants the window in front.
    void raiseRequested();

private:
    // The window's one reading of the process's variables (or the given backend's).
    QuarryEnvironment environment_;
    std::shared_ptr<UserDefaults> defaults_;
    QuarryBackend backend_;
    // The app-wide controllers, one each for the window; made before the screens that use them.
    AppEvents* events_;
    BackgroundHuntController* hunt_;
    LeadNotifier* notifier_;
    EmailCaptureController* emailCapture_;
    MailServerController* mailServer_;
    SupportController* support_;
    UpdateManager* updates_;
    GrokHealthController* grokHealth_;
    GrokEconomyController* grokEconomy_;
    XAPISettingsController* xApiSettings_;
    SetupGateModel* setup_;
    OnboardingModel* onboarding_;
    VoiceProfileModel* voice_;
    AppShellModel* shell_;
    UsageViewModel* usage_;
    MonitorsViewModel* monitors_;
    MonitorSidebar* sidebar_;
    LeadInboxViewModel* inbox_;
    MonitorsScreenModel* monitorsScreen_;
    // The screens of the settings panel and the agents and usage tabs.
    QVariantMap screens_;
    TermsConsentModel* terms_;
    AboutModel* about_;
    RootGates* gates_;
    RelativeTimeTicker* times_;
    LeadNoticeOpener* noticeOpener_;
};

} // namespace quarry
