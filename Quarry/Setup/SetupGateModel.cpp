/*
 * Turns the doctor's answers and the user's choices into one readiness and one lane, and derives
 * from the two the screen to show. Setters compare before they store, so a signal means a real
 * change. Slow work goes to the worker pool with copies of what it needs and posts its outcome
 * back to the model, whose fields are touched on the main thread. The polling loop is a chain of
 * sleep, check and next sleep, held by its own pending wake and ended by a flag or by readiness. A
 * simulated source takes the same paths with no doctor and no polling.
 */
#include "Quarry/Setup/SetupGateModel.h"

#include <QtCore/QTime>

#include "Quarry/Models/PlainMarkdown.h"
#include "Quarry/Platform/AppLog.h"
#include "Quarry/Platform/AsyncBridge.h"
#include "Quarry/Settings/XAPISettingsController.h"
#include "QuarryCore/Doctor/DoctorSetupReadiness.h"
#include "QuarryEngine/Backend/ReadinessService.h"
#include "QuarryEngine/Grok/CLIDetector.h"
#include "QuarryEngine/Grok/SimulatedGrokSetupExecutor.h"
#include "QuarryEngine/Platform/LoginShell.h"
#include "QuarryEngine/Platform/QYLog.h"

namespace quarry {

namespace {

// The set-up screens have no line for a window that did not open; the log says which.
void logUnopened(bool opened, const char* what) {
    if (!opened) QYLog::shared().log(appLogCategory, std::string("could not open ") + what);
}

// The install and the sign-in run in the backend's environment; a simulation starts nothing.
std::map<std::string, std::string> runnerEnvironment(const SetupGateModel::Source& source) {
    // With no backend there is nothing to inherit, so the map is empty.
    if (!source.backend) return {};
    // Kept in a local so that both iterators below come from the same object.
    const auto variables = source.backend->environment().variables();
    return {variables.begin(), variables.end()};
}

// Builds the runner for a gate that was given none. A live source leaves the executor null, so the
// runner falls back on its own; a simulated one gets an executor that acts out the carried
// readiness.
GrokSetupRunner defaultRunner(const SetupGateModel::Source& source) {
    std::shared_ptr<GrokSetupExecuting> executor;
    if (!source.isLive()) executor = std::make_shared<SimulatedGrokSetupExecutor>(source.simulated);
    return GrokSetupRunner(std::move(executor), std::nullopt, std::nullopt,
                           runnerEnvironment(source));
}

// The form QML reads an error in: an empty variant for no error, otherwise a map whose three keys
// are present even when the envelope has no agent action, which then reads as an empty string.
// Message and action lose their Markdown here, while the code stays as it is, since it is matched
// and not read as prose.
QVariant envelopeVariant(const std::optional<ErrorEnvelope>& e) {
    if (!e) return {};
    return QVariantMap{
        {"code", QString::fromStdString(e->code)},
        {"message", QString::fromStdString(plainFromMarkdown(e->message))},
        {"agentAction",
         e->agentAction ? QString::fromStdString(plainFromMarkdown(*e->agentAction)) : QString()}};
}

// Stand in for installer output when a simulated gate opens in the middle of an install: no runner
// is at work then, and the progress list would otherwise be blank.
std::vector<SetupProgressLine> previewLines() {
    using S = SetupProgressLine::Stream;
    return {{S::status, "Downloading…"},
            {S::standardOutput, "Fetching install.sh from " + std::string(GrokDefaults::docsURL)},
            {S::status, "Installing…"},
            {S::standardOutput, "Unpacking grok-build…"},
            {S::standardOutput, "Linking grok to ~/.local/bin"}};
}

} // namespace

// One polling loop; cancelling it cuts its sleep short, and the pass that wakes still checks
// once more before the loop ends.
struct SetupGateModel::PollTask {
    // Read at the start of a pass, not by the wake, which is why a cancelled loop still makes its
    // last check.
    bool cancelled = false;
    // Owned by the loop and not by the model, so that a new loop's sleep cannot replace the
    // pending wake of the one it follows.
    std::unique_ptr<PollTimer> timer;
};

// The order in which the header declares the members matters here: source_ must be set before
// defaultRunner reads it, and runner_ must be taken from the parameter before parts_ moves that
// parameter away. Declaring parts_ above runner_ would make the runner read a moved-from value.
SetupGateModel::SetupGateModel(Source source, Parts parts, QObject* parent)
    : QObject(parent), source_(std::move(source)),
      runner_(parts.runner ? *parts.runner : defaultRunner(source_)), parts_(std::move(parts)),
      readiness_(SetupReadiness::missing) {
    // The commands, the guide's address and the prompt are worked out once, here, because their
    // properties are declared CONSTANT and QML is not told of later changes.
    installCommand_ = runner_.installCommand();
    signInCommand_ = runner_.signInCommand();
    const auto& setup = parts_.manifest.setup;
    docsURL_ = setup && setup->docsURL ? *setup->docsURL : std::string(GrokDefaults::docsURL);
    if (setup && setup->loginFlow) altSignInCommand_ = setup->loginFlow->interactiveCommand;
    agentPrompt_ = fixedAgentPrompt(GrokDefaults::installScriptURL);
    // Both signals feed the one xApiChanged, because going on with the key depends on the token
    // being there and on its being verified.
    if (parts_.xApi)
        for (auto signal :
             {&XAPISettingsController::hasTokenChanged, &XAPISettingsController::verifiedChanged})
            connect(parts_.xApi, signal, this, &SetupGateModel::xApiChanged);
    // A live gate stays at missing until its first check answers. A simulated one takes its
    // readiness at once, and the fields are written directly, without signals, as nothing can be
    // connected to a model still under construction.
    if (!source_.isLive()) {
        readiness_ = source_.simulated;
        if (readiness_ == SetupReadiness::installing) {
            lane_ = Lane::Guided;
            guidedPhase_ = GuidedPhase::Installing;
            progressLines_ = previewLines();
        }
    }
}

// The loop needs no stopping here. Its pending wake keeps the task and timer alive, finds the
// model gone when it runs, and lets both go.
SetupGateModel::~SetupGateModel() = default;

// The controller is held by a QPointer, which turns null if the controller is destroyed first; the
// test covers that as well as a gate with no such lane.
bool SetupGateModel::canContinueWithXApi() const {
    return parts_.xApi && parts_.xApi->hasToken() && parts_.xApi->verified();
}

void SetupGateModel::continueWithXApi() {
    if (!canContinueWithXApi()) return;
    // Without Grok the key is the only way to search, so it is used for every search.
    parts_.xApi->setMode(XAPIMode::always);
    // Comes after the mode is set, so that whoever reacts to continuedChanged already finds
    // searches going through the key.
    setContinued(true);
}

// Builds the prompt from a list of lines so that steps 1 and 3 share one verify command and cannot
// drift apart. The script's address is put in as given, inside a shell command the user's agent is
// asked to run.
std::string SetupGateModel::fixedAgentPrompt(std::string_view installScriptURL) {
    const std::string verify = "   command -v grok && grok --version";
    const std::vector<std::string> lines = {
        "Please help me finish Quarry setup on Linux.",
        "",
        "Goal: make the Grok Build CLI available locally so Quarry can use my existing Grok/X "
        "access. Do not ask for or store my X password, Grok session, API key, or any "
        "credential. Browser sign-in is mine to complete.",
        "",
        "Steps:",
        "1. Check whether Grok Build is installed:",
        verify,
        "2. If grok is missing, install it with the official xAI command:",
        "   curl -fsSL " + std::string(installScriptURL) + " | bash",
        "3. After install, verify:",
        verify,
        "4. Start Grok so I can complete browser sign-in:",
        "   grok",
        "   If this CLI supports `grok login`, that is also fine.",
        "5. After I finish browser sign-in, run this smoke check:",
        "   grok -p \"Reply with the single token QUARRY_READY\" -m grok-build --output-format "
        "plain",
        "6. Tell me only whether setup is ready, and if not, the next exact command I should "
        "run. Do not modify Quarry's saved monitors, leads, drafts, or local data."};
    std::string out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // The line feed goes before a line and not after it, so the text ends without one. An
        // empty entry becomes a blank line: the first three entries give "…on Linux.", two line
        // feeds, then "Goal: …".
        if (i) out += '\n';
        out += lines[i];
    }
    return out;
}

// The manifest may carry any text as its guide address. What fails the web address test is
// replaced at the moment of opening, while docsURL_ keeps the manifest's text for display.
std::string SetupGateModel::docsDestination(const std::string& url) {
    return UrlOpener::isWebAddress(url) ? url : std::string(GrokDefaults::docsURL);
}

// The keys are a contract with the screens, which look texts up by name: a key renamed here alone
// fails at run time, not when compiling. The promises to detect Grok automatically hold only while
// the polling begun by start() runs.
QVariantMap SetupGateModel::texts() {
    return {
        {"copy", "Copy"},
        {"copied", "Copied"},
        {"back", "Back"},
        {"autoDetect", "Already installed? We'll detect it automatically."},
        {"chooserTitle", "One quick setup"},
        {"chooserLead", "One quick setup, then Quarry hunts X for your buyers around the clock and "
                        "drafts replies in your voice."},
        {"chooserDetail",
         "It runs on Grok Build on this computer — free with your existing X/Grok "
         "access. No API keys, no extra subscription. Searches, the posts to judge and the "
         "replies to draft go to Grok and X, and to a judge, reply or mail service only where "
         "one is set up. Your monitors, leads and voice stay on this computer."},
        {"setUpForMe", "Set it up for me"},
        {"rather", "I'd rather:"},
        {"doItMyself", "Do it myself"},
        {"aiAgent", "Let my AI agent do it"},
        {"checkNow", "Check now"},
        {"checking", "Checking for the grok command\u2026"},
        {"xApi", "Use my X API key instead"},
        {"xApiTitle", "Search X with your own API key"},
        {"xApiLead", "No Grok needed: monitors search X directly with your X API bearer token, "
                     "at X's own price ($5 for 1,000 search results). The token is sealed on "
                     "this computer and sent only to X."},
        {"xApiNote", "Judging and reply drafts need Grok or a judge server you set up in "
                     "Settings."},
        {"xApiContinue", "Continue with the X API"},
        {"consentTitle", "Install Grok Build"},
        {"consentLead", "Quarry will run xAI's official installer on this computer:"},
        {"consentNote", "This is xAI's official command. Nothing is sent anywhere; it installs the "
                        "Grok CLI locally."},
        {"cancel", "Cancel"},
        {"install", "Install"},
        {"guidedSubtitle", "Approve the install and Quarry does the rest — no terminal needed."},
        {"installGrok", "Install Grok Build"},
        {"installingTitle", "Installing Grok Build"},
        {"installingLine", "Running xAI's official installer…"},
        {"installedTitle", "Grok installed"},
        {"signInLine", "A browser window is opening — sign in with your X/Grok account."},
        {"signInLabel", "BROWSER DIDN'T OPEN? RUN"},
        {"failedTitle", "Install didn't finish"},
        {"retryInstall", "Retry install"},
        {"useAgent", "Use my AI agent"},
        {"step1", "Install Grok Build"},
        {"step1Text", "Copy this into a terminal:"},
        {"step2", "Sign in"},
        {"step2Text", "Run grok once and finish the browser sign-in with your X/Grok account."},
        {"step3", "Come back here"},
        {"step3Text", "Click Check again — or we'll detect it automatically."},
        {"openTerminal", "Open a terminal"},
        {"checkAgain", "Check again"},
        {"agentLead", "Paste this into Claude, Codex, Cursor, or your coding agent."},
        {"copyPrompt", "Copy agent prompt"},
        {"agentNote", "When your agent says Grok is ready, come back and click Check again. If "
                      "your agent cannot install Grok, use the Do it myself path or open the "
                      "docs."},
        {"authUnknownTitle", "Grok Build is installed"},
        {"authUnknownText", "Sign in once, then Quarry can use your existing Grok access."},
        {"openSignIn", "Open sign-in"},
        {"verifySetup", "Verify setup"},
        {"authRequiredTitle", "Grok Build is installed,\nbut it is not signed in yet"},
        {"authRequiredText",
         "Run grok, finish browser sign-in with your X/Grok account, then check again."},
        {"or", "OR"},
        {"probeFailedTitle", "Grok Build needs another look"},
        {"probeFailedText", "Grok Build is installed but its smoke check did not pass. Run grok "
                            "once to finish sign-in, then check again."},
        {"readyTitle", "Grok Build is ready"},
        {"readyText", "Now Quarry can search X, run monitors, and learn your reply voice."},
        {"continue", "Continue"},
    };
}

QString SetupGateModel::readinessName() const {
    // Passed on with its length, so the conversion does not depend on a terminating zero.
    const auto raw = rawValue(readiness_);
    return QString::fromUtf8(raw.data(), static_cast<qsizetype>(raw.size()));
}

void SetupGateModel::setLane(Lane lane) {
    if (lane == lane_) return;
    // Taken before lane_ changes, since screen() is computed from it. The lane may change without
    // the screen: at authRequired, going from Chooser to Guided sends laneChanged alone and keeps
    // the check's answer.
    const auto before = screen();
    lane_ = lane;
    Q_EMIT laneChanged();
    if (screen() != before) {
        // Cleared ahead of screenChanged, so that a listener drawing the new screen does not pick
        // up the old screen's answer.
        setCheckResult({});
        Q_EMIT screenChanged();
    }
}

void SetupGateModel::setShowConsentSheet(bool shown) {
    if (shown == showConsentSheet_) return;
    showConsentSheet_ = shown;
    Q_EMIT showConsentSheetChanged();
}

// The phase plays no part in screenFor, so there is no screen change to report: the guided screen
// shows its phases within itself.
void SetupGateModel::setGuidedPhase(GuidedPhase phase) {
    if (phase == guidedPhase_) return;
    guidedPhase_ = phase;
    Q_EMIT guidedPhaseChanged();
}

// Rebuilds the whole list at each read. That stays cheap because appendProgress caps the lines at
// maxProgressLines.
QVariantList SetupGateModel::progressLinesVariant() const {
    QVariantList out;
    for (const auto& line : progressLines_) {
        // The secondary text colour serves both output streams; the status case below overrides
        // it, which sets Quarry's own steps apart from what the installer prints.
        QString mark, markColor, textColor = QStringLiteral("textSecondary");
        switch (line.stream) {
        case SetupProgressLine::Stream::standardOutput:
            mark = QStringLiteral("›");
            markColor = QStringLiteral("textTertiary");
            break;
        case SetupProgressLine::Stream::standardError:
            mark = QStringLiteral("!");
            markColor = QStringLiteral("danger");
            break;
        case SetupProgressLine::Stream::status:
            mark = QStringLiteral("•");
            markColor = QStringLiteral("accent");
            textColor = QStringLiteral("textPrimary");
            break;
        }
        out.push_back(QVariantMap{{"mark", mark},
                                  {"markColor", markColor},
                                  {"textColor", textColor},
                                  {"text", QString::fromStdString(line.text)}});
    }
    return out;
}

QVariant SetupGateModel::installErrorVariant() const {
    return envelopeVariant(installError_);
}

QVariant SetupGateModel::routedErrorVariant() const {
    return envelopeVariant(routedError_);
}

// Two absent errors compare equal, so clearing what is already clear sends nothing. The install
// paths rely on this and clear without looking first.
void SetupGateModel::setInstallError(std::optional<ErrorEnvelope> error) {
    if (error == installError_) return;
    installError_ = std::move(error);
    Q_EMIT installErrorChanged();
}

void SetupGateModel::setRoutedError(std::optional<ErrorEnvelope> error) {
    if (error == routedError_) return;
    routedError_ = std::move(error);
    Q_EMIT routedErrorChanged();
}

void SetupGateModel::clearProgress() {
    if (progressLines_.empty()) return;
    progressLines_.clear();
    Q_EMIT progressLinesChanged();
}

void SetupGateModel::setContinued(bool continued) {
    if (continued == continued_) return;
    continued_ = continued;
    Q_EMIT continuedChanged();
}

// A pure function of its two arguments, so a caller can compare the screen before and after a
// change. Neither switch has a default, which lets a compiler that checks enum switches point out
// a value added later without a screen.
SetupGateModel::Screen SetupGateModel::screenFor(SetupReadiness readiness, Lane lane) {
    switch (readiness) {
    case SetupReadiness::missing:
        switch (lane) {
        case Lane::Chooser:
            return Screen::Chooser;
        case Lane::Guided:
            return Screen::Guided;
        case Lane::DoItMyself:
            return Screen::DoItMyself;
        case Lane::AiAgent:
            return Screen::AiAgent;
        case Lane::XApi:
            return Screen::XApi;
        }
        break;
    // An install in progress shows the guided screen whatever lane is stored.
    case SetupReadiness::installing:
        return Screen::Guided;
    case SetupReadiness::authUnknown:
        return Screen::AuthUnknown;
    case SetupReadiness::authRequired:
        return Screen::AuthRequired;
    case SetupReadiness::probeFailed:
        return Screen::ProbeFailed;
    case SetupReadiness::ready:
        return Screen::Ready;
    }
    // Reached only by a value outside the enumerators; the chooser is the neutral place to land.
    return Screen::Chooser;
}

QString SetupGateModel::altSignInRow() const {
    // Compared with the runner's command, since the manifest may name the same one: if both are
    // "grok", the row is empty and the user is not offered one command twice.
    if (!altSignInCommand_ || *altSignInCommand_ == signInCommand_) return {};
    return QString::fromStdString(*altSignInCommand_);
}

// Reopens the gate after a failure elsewhere in the app. The error is stored first, so it is in
// place when the screen changes, and the chooser lane keeps a missing CLI from reopening a
// half-used lane. Leaving ready before start() matters twice: a wake ends its loop if it finds the
// gate ready, and a ready answer must count as a change for applyReadiness to clear the routed
// error.
bool SetupGateModel::route(const ErrorEnvelope& error) {
    const auto readiness = SetupReadinessRules::fromErrorCode(error.code);
    if (!readiness) return false;
    setRoutedError(error);
    setLane(Lane::Chooser);
    setContinued(false);
    applyReadiness(*readiness);
    start();
    return true;
}

void SetupGateModel::start() {
    if (!source_.isLive()) return;
    // The loop sleeps before its first check, so without this one the gate would show an unchecked
    // state for four seconds.
    check();
    startPolling();
}

void SetupGateModel::stopPolling() {
    if (!pollTask_) return;
    // Set before the sleep is cut short, so that the flag is in place however soon the wake comes.
    // If a check is under way instead, there is no sleep to cut: its callback enters pollPass,
    // sees the flag and stops there.
    pollTask_->cancelled = true;
    pollTask_->timer->cutShort();
    pollTask_.reset();
}

// A single extra check that leaves the loop's timing alone. A ready gate is not checked again
// here; route() is what takes it back from ready.
void SetupGateModel::recheckOnActivate() {
    if (!source_.isLive() || isReady()) return;
    check();
}

void SetupGateModel::checkNow() {
    if (!source_.isLive()) return;
    // The answer is shown even when nothing changed, so that the press is seen to have checked.
    check([this](const DoctorResult* result) {
        if (!result) return;
        const auto shell = LoginShell::defaultPath(source_.backend->environment());
        const auto time = parts_.timeOfDay
                              ? parts_.timeOfDay()
                              : QTime::currentTime().toString(u"HH:mm:ss").toStdString();
        // By now check() has applied the readiness, so this answer lands on the screen it belongs
        // to and is not wiped by the change. The time in the text also makes a later press with
        // the same finding a different text, and so a visible update.
        setCheckResult(QString::fromStdString(checkAnswer(*result, shell, time)));
    });
}

// With the summaries "grok found" and "signed in" at 14:05:09, the answer is "Checked at 14:05:09:
// grok found; signed in". With no command found, it names the places searched instead.
std::string SetupGateModel::checkAnswer(const DoctorResult& result, const std::string& shell,
                                        const std::string& time) {
    // Gives the summary of the first check with that id, or an empty string when the doctor
    // reported none.
    const auto summary = [&](std::string_view id) -> std::string {
        for (const auto& check : result.checks)
            if (check.id == id) return check.summary;
        return {};
    };
    std::string out = "Checked at " + time + ": ";
    if (DoctorSetupReadiness::from(result) == SetupReadiness::missing) {
        // The number follows the detector's own list, but the two folders named in the text are
        // fixed: if either leaves that list, the text must change with it.
        const auto folders = CLIDetector::defaultCommonBinDirs();
        return out + "no grok command found. Looked through your login shell (" + shell +
               ") and in " + std::to_string(folders.size()) +
               " common folders such as ~/.local/bin and ~/.grok/bin.";
    }
    out += summary("grok_installed");
    // An empty summary leaves out the separator too, so the answer does not end in a stray
    // semicolon.
    if (const auto auth = summary("grok_authenticated"); !auth.empty()) out += "; " + auth;
    return out;
}

void SetupGateModel::setCheckResult(QString text) {
    if (text == checkResult_) return;
    checkResult_ = std::move(text);
    Q_EMIT checkResultChanged();
}

// Runs the doctor on the pool and applies its answer on the main thread. For a simulated source
// `then` is called with null before this returns; for a live one it is called later, with a
// pointer that is good only during the call.
void SetupGateModel::check(std::function<void(const DoctorResult*)> then) {
    if (!source_.isLive()) {
        if (then) then(nullptr);
        return;
    }
    if (!checking_) {
        checking_ = true;
        Q_EMIT checkingChanged();
    }
    AsyncBridge::runWeak(
        this,
        [backend = *source_.backend, version = parts_.versionInfo] {
            return backend.readiness().doctor(true, false,
                                              std::string(GrokDefaults::defaultGrokModel), version);
        },
        [this, then = std::move(then)](DoctorResult result) {
            // Overlapping checks each end their own way: the last one to end clears the flag.
            if (checking_) {
                checking_ = false;
                Q_EMIT checkingChanged();
            }
            // Must come before `then`. checkNow's text would otherwise be cleared by the screen
            // change it caused, and pollPass would begin another sleep before a ready answer had
            // cancelled the loop.
            applyReadiness(DoctorSetupReadiness::from(result));
            if (then) then(&result);
        });
}

// Ends the loop before, so at most one uncancelled loop exists. There is no test for a live source
// here: start() and the end of the guided install make it before they call.
void SetupGateModel::startPolling() {
    stopPolling();
    pollTask_ = std::make_shared<PollTask>();
    pollTask_->timer = parts_.pollTimers();
    pollPass(pollTask_, this);
}

// One turn of the loop. It is static and takes the model as a pointer to watch, because the model
// may be destroyed during the sleep. The task owns the timer, the timer holds the wake and the
// wake holds the task: this ring keeps a loop alive after pollTask_ lets go of it, and it opens
// when the wake runs.
void SetupGateModel::pollPass(std::shared_ptr<PollTask> task, QObject* model) {
    if (task->cancelled) return;
    // Fetched first because the task is moved into the wake below and is empty afterwards.
    auto* timer = task->timer.get();
    timer->schedule(std::chrono::milliseconds(pollMilliseconds),
                    [task = std::move(task), watch = AsyncBridge::watch(model)]() mutable {
                        // Null once the model is gone; the loop then ends here, as it does when
                        // another check has found the CLI ready.
                        auto* self = qobject_cast<SetupGateModel*>(watch->data());
                        if (!self || self->isReady()) return;
                        // The next sleep starts from this callback, so the checks of one loop
                        // cannot overlap: if the doctor takes 1 s, a check starts about every 5 s.
                        self->check([task = std::move(task), watch](const DoctorResult*) {
                            pollPass(task, watch->data());
                        });
                    });
}

// The one place where readiness changes after construction. An unchanged answer, the usual result
// of a poll, returns at once and leaves the check's text and the errors alone.
void SetupGateModel::applyReadiness(SetupReadiness readiness) {
    if (readiness == readiness_) return;
    const auto before = screen();
    readiness_ = readiness;
    Q_EMIT readinessChanged();
    if (screen() != before) {
        // An answer of the screen before is not this screen's.
        setCheckResult({});
        Q_EMIT screenChanged();
    }
    // Only the step into ready goes further: errors about reaching it no longer apply, and there
    // is nothing left to poll for.
    if (readiness != SetupReadiness::ready) return;
    setRoutedError(std::nullopt);
    setInstallError(std::nullopt);
    if (pollTask_) {
        // Ready ends the loop outright, with no last check.
        pollTask_->cancelled = true;
        // The sleep is not cut short: a pending wake runs at its own time, finds the gate ready
        // and drops the last hold on the task.
        pollTask_.reset();
    }
}

// Wipes what an earlier attempt left behind before the sheet opens, so the guided screen under it
// starts clean. Nothing is installed until approveInstall.
void SetupGateModel::chooseGuided() {
    setLane(Lane::Guided);
    setGuidedPhase(GuidedPhase::Idle);
    setInstallError(std::nullopt);
    clearProgress();
    setShowConsentSheet(true);
}

void SetupGateModel::cancelConsent() {
    setShowConsentSheet(false);
    // Idle means that no install has been started from this lane, so declining leads back to the
    // chooser. In another phase the guided screen still has something to show and stays.
    if (guidedPhase_ == GuidedPhase::Idle) setLane(Lane::Chooser);
}

void SetupGateModel::approveInstall() {
    setShowConsentSheet(false);
    clearProgress();
    setInstallError(std::nullopt);
    // Set before the job starts, so that the screen shows the install even while the installer has
    // printed nothing.
    setGuidedPhase(GuidedPhase::Installing);
    runGuidedInstall();
}

// The consent given to the first attempt covers this one, so the sheet is not shown again.
void SetupGateModel::retryInstall() {
    clearProgress();
    setInstallError(std::nullopt);
    setGuidedPhase(GuidedPhase::Installing);
    runGuidedInstall();
}

// Three stages that change threads: the install on the pool, its result on the main thread, then
// the sign-in launch back on the pool. The runner is copied into the jobs, so they do not reach
// into the model from a worker.
void SetupGateModel::runGuidedInstall() {
    const auto watch = AsyncBridge::watch(this);
    AsyncBridge::pool().start([runner = runner_, watch]() mutable {
        auto result = runner.installGrok([watch](const SetupProgressLine& line) {
            // Lines arrive on the worker thread, while the list and its signal belong to the main
            // thread.
            AsyncBridge::postTo(watch, [watch, line] {
                qobject_cast<SetupGateModel*>(watch->data())->appendProgress(line);
            });
        });
        AsyncBridge::postTo(watch, [watch, runner, result = std::move(result)]() mutable {
            auto* self = qobject_cast<SetupGateModel*>(watch->data());
            if (!result.isSuccess()) {
                // Stored before the phase turns to Failed, so that the failure view has its error
                // when it appears. The output lines are kept for the user to read.
                self->setInstallError(result.error());
                self->setGuidedPhase(GuidedPhase::Failed);
                return;
            }
            self->setGuidedPhase(GuidedPhase::SignInOpening);
            // Back to the pool, because this code runs on the main thread and launching the
            // sign-in there could hold up the window.
            AsyncBridge::pool().start([runner, watch]() mutable {
                // The readiness checks that follow show whether the user got signed in.
                logUnopened(runner.launchSignIn(), "the Grok sign-in");
                AsyncBridge::postTo(watch, [watch] {
                    auto* self = qobject_cast<SetupGateModel*>(watch->data());
                    // Live, the doctor decides what comes next, whether or not the sign-in window
                    // opened, and polling notices when the user has finished.
                    if (self->source_.isLive()) {
                        self->check();
                        self->startPolling();
                        return;
                    }
                    // Installing cannot be the outcome of a finished install, so it becomes
                    // authUnknown, the state after an install with no sign-in seen. Another
                    // carried readiness is applied as it is: a gate simulating ready ends on the
                    // ready screen.
                    const auto carried = self->source_.simulated;
                    self->applyReadiness(carried == SetupReadiness::installing
                                             ? SetupReadiness::authUnknown
                                             : carried);
                });
            });
        });
    });
}

void SetupGateModel::appendProgress(const SetupProgressLine& line) {
    progressLines_.push_back(line);
    // Drops the oldest lines and keeps the newest: at 201 lines the range from begin to end minus
    // 200 holds one line, and that one goes.
    if (progressLines_.size() > maxProgressLines)
        progressLines_.erase(progressLines_.begin(),
                             progressLines_.end() - static_cast<std::ptrdiff_t>(maxProgressLines));
    Q_EMIT progressLinesChanged();
}

// Entering a lane drops the last install's error, unlike back(), which leaves it.
void SetupGateModel::selectLane(Lane lane) {
    setInstallError(std::nullopt);
    setGuidedPhase(GuidedPhase::Idle);
    setLane(lane);
}

void SetupGateModel::back() {
    setLane(Lane::Chooser);
    setGuidedPhase(GuidedPhase::Idle);
}

void SetupGateModel::openSignIn() {
    // Only launches the sign-in. Its success is not reported here but shows in a later check.
    AsyncBridge::pool().start(
        [runner = runner_]() mutable { logUnopened(runner.launchSignIn(), "the Grok sign-in"); });
}

void SetupGateModel::copy(const QString& text) {
    if (parts_.pasteboard) parts_.pasteboard->setPlainText(text.toStdString());
}

// Without an opener this does nothing and leaves an earlier problem on screen.
void SetupGateModel::openDocs() {
    if (!parts_.urlOpener) return;
    const bool opened = parts_.urlOpener->open(docsDestination(docsURL_));
    logUnopened(opened, "the set-up guide");
    // The guide and the terminal share one problem text, so opening either clears what the other
    // left.
    setOpenProblem(opened ? "" : parts_.urlOpener->explained("The set-up guide was not opened"));
}

void SetupGateModel::openTerminal() {
    if (!parts_.openTerminal) return;
    const bool opened = parts_.openTerminal();
    logUnopened(opened, "a terminal");
    setOpenProblem(opened ? "" : noTerminalProblem);
}

// Compares first, so a second failure for the same reason sends no new signal.
void SetupGateModel::setOpenProblem(const std::string& problem) {
    const auto text = QString::fromStdString(problem);
    if (text == openProblem_) return;
    openProblem_ = text;
    Q_EMIT openProblemChanged();
}

} // namespace quarry
