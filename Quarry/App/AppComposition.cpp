/*
 * Builds the object graph behind the main window and wires it together in one constructor. The
 * initialiser list makes the stores, the backend and the shared controllers; the body then makes
 * the screen models from them, joins them with signals, and finishes with the gates, the notice
 * opener and the clock ticker. One backend, one environment and one defaults store run through the
 * graph. The remaining methods work on what the constructor left: they hand it to the window, pass
 * activation on, and start the launch work.
 */
#include "Quarry/App/AppComposition.h"

#include <string>
#include <vector>

#include <QtCore/QCoreApplication>

#include "Quarry/Agents/AgentsScreenModel.h"
#include "Quarry/App/AppEvents.h"
#include "Quarry/App/AppLaunchWork.h"
#include "Quarry/App/LeadNoticeOpener.h"
#include "Quarry/App/StartupModels.h"
#include "Quarry/App/TermsConsent.h"
#include "Quarry/Backend/LiveBackend.h"
#include "Quarry/Background/BackgroundHuntController.h"
#include "Quarry/Background/LeadNotifier.h"
#include "Quarry/Editor/MonitorEditorHost.h"
#include "Quarry/Launcher/MonitorLauncherOpener.h"
#include "Quarry/Platform/AppBundle.h"
#include "Quarry/Platform/AppLog.h"
#include "Quarry/Platform/AsyncBridge.h"
#include "Quarry/Platform/Clock.h"
#include "Quarry/Platform/FileUserDefaults.h"
#include "Quarry/Platform/SystemNotificationCenter.h"
#include "Quarry/Platform/TerminalLauncher.h"
#include "Quarry/Reply/ReplyDrawerModel.h"
#include "Quarry/Settings/ContactSupportModel.h"
#include "Quarry/Settings/EmailCaptureController.h"
#include "Quarry/Settings/JudgeSettingsController.h"
#include "Quarry/Settings/LocalSupportReport.h"
#include "Quarry/Settings/MailServerController.h"
#include "Quarry/Settings/SettingsModel.h"
#include "Quarry/Settings/SupportController.h"
#include "Quarry/Settings/SupportMessage.h"
#include "Quarry/Settings/WebhookSettingsController.h"
#include "Quarry/Settings/XAPISetupGuide.h"
#include "Quarry/Update/UpdateManager.h"
#include "Quarry/Usage/UsageScreenModel.h"
#include "QuarryCore/Environment/QuarryEnvironment.h"
#include "QuarryEngine/Backend/MonitorService.h"
#include "QuarryEngine/Backend/ReplyService.h"
#include "QuarryEngine/Judge/InstallIdentity.h"
#include "QuarryEngine/Mail/LeadMailRoad.h"
#include "QuarryEngine/Mail/MailSettingsStore.h"
#include "QuarryEngine/Platform/QYLog.h"
#include "QuarryEngine/Platform/QuarryPaths.h"
#include "QuarryEngine/Reply/EmailService.h"
#include "QuarryEngine/Support/QuarryctlCLILauncher.h"

namespace quarry {

namespace {

// The running executable's bundle, which outlives every controller.
std::shared_ptr<const AppBundle> mainBundle() {
    // The bundle belongs to AppBundle::main(), so the deleter does nothing; the default one would
    // delete an object this pointer does not own.
    return std::shared_ptr<const AppBundle>(&AppBundle::main(), [](const AppBundle*) {});
}

// The desktop's centre, whose notices that open something go through the relay: a notice
// clicked after the app has quit still opens it at its lead.
std::shared_ptr<SystemNotificationCenter> relayedCenter(std::shared_ptr<UserDefaults> defaults,
                                                        const QuarryEnvironment& environment) {
    auto center = std::make_shared<SystemNotificationCenter>(std::move(defaults), environment);
    // Turned on before the centre is returned, so LeadNotifier receives it already relaying.
    center->handOpenableNoticesToRelay();
    return center;
}

} // namespace

// Members initialise in the order the header declares them, and this list depends on that order.
// environment_ comes first because it reads the given backend's environment before backend_ moves
// that backend away, and because defaults_ and a newly made backend_ are built from it. When a
// backend is given, its environment wins and the environment argument goes unused. Likewise
// grokHealth_ has to precede grokEconomy_ and xApiSettings_, which are handed its pointer.
AppComposition::AppComposition(QuarryEnvironment environment,
                               std::shared_ptr<Pasteboard> pasteboard,
                               std::shared_ptr<UrlOpener> urlOpener,
                               std::optional<QuarryBackend> backend, QObject* parent)
    : QObject(parent), environment_(backend ? backend->environment() : std::move(environment)),
      defaults_(std::make_shared<FileUserDefaults>(FileUserDefaults::standard(environment_))),
      backend_(backend ? std::move(*backend)
                       : makeAppBackend(environment_, macAppVersionInfo(AppBundle::main()))),
      events_(new AppEvents(this)),
      hunt_(new BackgroundHuntController(mainBundle(), environment_, {}, {}, this)),
      notifier_(new LeadNotifier(relayedCenter(defaults_, environment_), this)),
      emailCapture_(
          new EmailCaptureController(defaults_,
                                     EmailService::make(EmailConfig::endpoint(environment_),
                                                        InstallIdentity::current(environment_)),
                                     environment_, this)),
      mailServer_(new MailServerController(MailSettingsStore::production(environment_),
                                           LeadMailRoad::Environment::current(environment_),
                                           Clock::system(), this)),
      support_(new SupportController(defaults_, Clock::system(), mainBundle(), environment_, this)),
      updates_(UpdateManager::forRunningApp(environment_, defaults_, this)),
      grokHealth_(new GrokHealthController(backend_, Clock::system(), this)),
      grokEconomy_(new GrokEconomyController(backend_, grokHealth_, this)),
      xApiSettings_(new XAPISettingsController(backend_, grokHealth_, this)) {
    // Set-up and onboarding are owed only while no identity is stored.
    const bool noIdentity = !backend_.replies().voiceGet().identity.has_value();
    // The clipboard and the opener are copied into the parts, not moved, because both are used
    // again further down.
    SetupGateModel::Parts setupParts;
    setupParts.pasteboard = pasteboard;
    setupParts.urlOpener = urlOpener;
    setupParts.xApi = xApiSettings_;
    // Holds its own copy of the environment, so the callback does not reach back into this object.
    setupParts.openTerminal = [environment = environment_] {
        return openTerminalEmulator(environment);
    };
    setup_ =
        new SetupGateModel(SetupGateModel::Source::live(backend_), std::move(setupParts), this);
    onboarding_ = new OnboardingModel(backend_, Clock::system(), this);
    voice_ = new VoiceProfileModel(backend_, Clock::system(), this);
    shell_ = new AppShellModel(false, this);
    shell_->follow(*events_);
    usage_ = new UsageViewModel(backend_, Clock::system(), this);
    MonitorsServices monitorServices;
    monitorServices.notifier = notifier_;
    monitorServices.reportError = [support = support_](const QString& code,
                                                       const QString& component,
                                                       const QString& message) {
        support->reportError(code, component, message);
    };
    // monitorServices is moved from here, so its notifier and its error callback have to be set
    // beforehand.
    monitors_ = new MonitorsViewModel(MonitorsViewModel::Live{}, backend_, {},
                                      std::move(monitorServices), this);
    monitors_->followGrokHealth(*grokHealth_);
    // Runs that a process left running when it ended are settled on a worker (a store write),
    // and the screen then shows them settled; those of a pass or a quarryctl still under way
    // are left alone.
    AsyncBridge::runWeak(
        monitors_, [backend = backend_] { backend.monitors().settleInterruptedRuns(); },
        [monitors = monitors_] { monitors->reload(); });
    sidebar_ = new MonitorSidebar(monitors_, this);
    // The sidebar and the monitors model follow the same health controller, so both take their
    // state from one object.
    sidebar_->followGrokHealth(*grokHealth_);
    const auto support = QuarryPaths::support(environment_);
    // The inbox reads its leads when first shown: a window opening on the Monitors tab reads
    // only the rows it shows.
    inbox_ = new LeadInboxViewModel(backend_, Clock::system(), support, this,
                                    LeadInboxViewModel::FirstLoad::whenShown);
    inbox_->setUrlOpener(urlOpener);
    const auto showInbox = [this] {
        if (shell_->tab() == AppTab::leadInbox) inbox_->shown();
    };
    // inbox_ is the context object, so Qt drops this connection when the inbox is destroyed. The
    // lambda runs on every tab change and acts only when the inbox tab is the current one.
    connect(shell_, &AppShellModel::tabChanged, inbox_, showInbox);
    // The connection catches later changes only, so this direct call covers a shell that already
    // stands on the inbox tab. On another tab it does nothing.
    showInbox();
    terms_ = new TermsConsentModel(this);
    about_ = new AboutModel(macAppVersionInfo(AppBundle::main()), support, this);
    // Kept in no field: the composition owns the drawer as its parent, and the monitors screen and
    // the "reply" entry of screens_ carry the pointer on.
    auto* reply = new ReplyDrawerModel(backend_, Clock::system(), pasteboard, urlOpener, this);
    // A reply handed off from the drawer shows at once in the inbox's detail pane.
    connect(reply, &ReplyDrawerModel::contactRecorded, inbox_,
            [this](const QString& accountId) { inbox_->contactRecorded(accountId.toStdString()); });
    // A screen skips its own process's change notices, so the app's screens tell each other:
    // what the inbox or the drawer wrote shows in the feed (the inbox lists afresh when shown).
    connect(inbox_, &LeadInboxViewModel::storeWritten, monitors_,
            &MonitorsViewModel::scheduleReload);
    // A handoff therefore has two receivers: the inbox is told which account was contacted, while
    // the feed schedules a reload.
    connect(reply, &ReplyDrawerModel::contactRecorded, monitors_,
            &MonitorsViewModel::scheduleReload);
    // Without a support service, reports are kept on this computer.
    const auto localReport = std::make_shared<const LocalSupportReport>(
        LocalSupportReport::Parts{environment_, {}, pasteboard, urlOpener});
    // Opening the settings is posted to events_, which the shell follows, so this screen is not
    // handed the shell itself.
    monitorsScreen_ =
        new MonitorsScreenModel(monitors_,
                                {.grokHealth = grokHealth_,
                                 .emailCapture = emailCapture_,
                                 .support = support_,
                                 .notifier = notifier_,
                                 .reply = reply,
                                 .opener = urlOpener,
                                 .openSettings = [events = events_] { events->postOpenSettings(); },
                                 .localReport = localReport},
                                this);
    auto* launchers = new MonitorLauncherOpener(monitors_, {}, this);
    connect(launchers, &MonitorLauncherOpener::monitorMade, shell_,
            &AppShellModel::launcherMadeMonitor);
    // Each model is stored as a plain QObject pointer under a string key, and the map reaches the
    // window through windowProperties(). A variant does not own what it points to; the models made
    // inline here are kept by their parent, this object. The pointers are copied as they stand, so
    // the map has to come after setup_, onboarding_, voice_, inbox_ and monitorsScreen_ are
    // assigned: those fields have no default, and filling the map earlier would store
    // uninitialised values.
    screens_ = {
        {"monitors", QVariant::fromValue<QObject*>(monitors_)},
        {"sidebar", QVariant::fromValue<QObject*>(sidebar_)},
        {"settings", QVariant::fromValue<QObject*>(new SettingsModel(
                         SettingsModel::productionParts(
                             backend_, {grokHealth_, grokEconomy_, xApiSettings_, hunt_, notifier_,
                                        emailCapture_, support_, mailServer_}),
                         this))},
        {"contact",
         QVariant::fromValue<QObject*>(new ContactSupportModel(
             [environment = environment_](const std::string& message,
                                          const std::optional<std::string>& email) {
                 return sendSupportMessage(message, email, std::nullopt, AppBundle::main(),
                                           environment);
             },
             [environment = environment_] { return supportServiceConfigured(environment); },
             localReport, this))},
        {"guide", QVariant::fromValue<QObject*>(
                      new XAPISetupGuide(pasteboard, CopyFlag::standardResetMs, this))},
        {"judge", QVariant::fromValue<QObject*>(new JudgeSettingsController(backend_, this))},
        {"webhook", QVariant::fromValue<QObject*>(
                        new WebhookSettingsController(QuarryPaths::support(environment_), this))},
        {"agents", QVariant::fromValue<QObject*>(new AgentsScreenModel(
                       [environment = environment_](AgentTool tool) {
                           // The answer is notInstalled while the launcher is missing, and
                           // runLaunchWork is what tries to install it, so the same agent can get
                           // a different result later in the session.
                           return MCPConnector::connect(tool, environment);
                       },
                       pasteboard, CopyFlag::standardResetMs, this))},
        {"usage", QVariant::fromValue<QObject*>(new UsageScreenModel(usage_, monitors_, this))},
        {"launchers", QVariant::fromValue<QObject*>(launchers)},
        {"editors", QVariant::fromValue<QObject*>(new MonitorEditorHost(
                        monitors_, {.emailCapture = emailCapture_, .hunt = hunt_}, {}, this))},
        {"update", QVariant::fromValue<QObject*>(updates_->userDriver().controller())},
        {"setup", QVariant::fromValue<QObject*>(setup_)},
        {"onboarding", QVariant::fromValue<QObject*>(onboarding_)},
        {"voice", QVariant::fromValue<QObject*>(voice_)},
        {"support", QVariant::fromValue<QObject*>(support_)},
        {"inbox", QVariant::fromValue<QObject*>(inbox_)},
        {"reply", QVariant::fromValue<QObject*>(reply)},
        {"monitorsScreen", QVariant::fromValue<QObject*>(monitorsScreen_)},
    };

    // Every callback has to be set before RootGates is made, since parts is moved into it. The
    // lambdas that capture this read the fields when they are called, not now.
    RootGates::Parts parts;
    StartupModels::fillParts(parts, *setup_, *onboarding_);
    parts.reloadMonitors = [this] { monitors_->reload(); };
    parts.reloadLeadInbox = [this] { inbox_->reload(); };
    parts.refreshUsage = [this] { usage_->refresh(); };
    parts.refreshGrokHealth = [this] { grokHealth_->refresh(); };
    parts.probeGrokLiveness = [this] { grokHealth_->probeLiveness(false); };
    // Writes to defaults_, the same store from which termsGate works out the terms gate below.
    parts.recordTermsAcceptance = [this] {
        TermsConsent::recordTermsAcceptance(*defaults_, *Clock::system());
    };
    parts.quit = [] { QCoreApplication::quit(); };
    // noIdentity is passed twice, for set-up and for onboarding: with no stored identity both are
    // true, with one both are false. It was read at the top of the constructor, so an identity
    // stored after that does not alter these arguments.
    gates_ = new RootGates(std::move(parts), TermsConsent::termsGate(*defaults_, environment_),
                           noIdentity, noIdentity, true, this);
    // The start-up models meet the gates in two halves: fillParts had to run before the gates were
    // made, while this call needs the finished gates.
    StartupModels::connect(*gates_, *setup_, *onboarding_, voice_);
    connect(events_, &AppEvents::checkForUpdates, updates_, &UpdateManager::checkForUpdates);
    // Needs the shell, inbox and monitors models to exist already. Raising the window is passed in
    // as a callback that emits raiseRequested, so the opener needs no window.
    noticeOpener_ = new LeadNoticeOpener(
        {shell_, inbox_, monitors_, [this] { Q_EMIT raiseRequested(); }}, this);
    noticeOpener_->follow(*notifier_);

    // One ticker drives both the feed and the inbox, so setWindowActive governs the two together.
    times_ = new RelativeTimeTicker(this);
    connect(times_, &RelativeTimeTicker::tick, monitors_->feedModel(),
            &MonitorFeedListModel::presentationChanged);
    connect(times_, &RelativeTimeTicker::tick, inbox_, &LeadInboxViewModel::refreshTimes);
}

void AppComposition::setWindowActive(bool active) {
    times_->setActive(active);
}

// The map is built afresh on each call, but its pointers are the composition's own, so the
// composition must outlive their use by the window. The screen models sit one level down, under
// "screens".
QVariantMap AppComposition::windowProperties() {
    return {{"events", QVariant::fromValue(events_)},
            {"gates", QVariant::fromValue(gates_)},
            {"shell", QVariant::fromValue(shell_)},
            {"terms", QVariant::fromValue(terms_)},
            {"screens", screens_},
            {"about", QVariant::fromValue(about_)}};
}

// Separate from setWindowActive, which reaches the ticker alone; neither calls the other.
void AppComposition::applicationBecameActive() {
    gates_->refreshOnActivate();
    voice_->refreshOnActivate();
}

void AppComposition::runLaunchWork() {
    // Each step captures the pointer or the copy it needs, not this.
    AppLaunchWork::run(
        {
            // Whether it repaired is for its tests; a failed repair is kept as the
            // controller's lastError, which Settings shows.
            [hunt = hunt_] { (void)hunt->repairIfStale(); },
            [environment = environment_] {
                // Agent hosts then find no quarryctl; the agents screen says so when
                // asked, and the log says why.
                std::vector<std::string> notes;
                // A false return is logged with the path that was tried, and the step carries on.
                if (!QuarryctlCLILauncher::ensureInstalled(
                        environment, QuarryctlCLILauncher::currentExecutable(), &notes))
                    QYLog::shared().log(
                        appLogCategory,
                        "quarryctl could not be installed at " +
                            QuarryctlCLILauncher::launcherPath(environment).string());
                // Stands outside the if, so notes are logged after a successful install as well as
                // after a failed one.
                for (const auto& note : notes) QYLog::shared().log(appLogCategory, note);
            },
            [updates = updates_] { updates->start(); },
        },
        environment_);
}

} // namespace quarry
