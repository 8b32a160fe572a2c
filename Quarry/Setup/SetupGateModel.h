#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtCore/QVariant>
#include <QtCore/QVariantMap>

#include "Quarry/Platform/AppBundle.h"
#include "Quarry/Platform/Pasteboard.h"
#include "Quarry/Platform/UrlOpener.h"
#include "Quarry/Setup/PollTimer.h"
#include "QuarryCore/Doctor/DoctorResult.h"
#include "QuarryCore/Driver/DriverManifest.h"
#include "QuarryCore/Driver/GrokDefaults.h"
#include "QuarryCore/Error/ErrorEnvelope.h"
#include "QuarryCore/Setup/SetupReadiness.h"
#include "QuarryCore/Status/AppVersionInfo.h"
#include "QuarryEngine/Backend/QuarryBackend.h"
#include "QuarryEngine/Grok/GrokSetupRunner.h"

namespace quarry {

// The Grok CLI set-up gate: what the doctor last said of the CLI, which way of setting it up is
// on screen, the guided install with its output, the sign-in launch, and a check every 4 s
// (counted from the end of the previous one) until the CLI is ready. Lives on the main thread;
// the doctor, the install and the sign-in run on the worker pool.
class XAPISettingsController;

class SetupGateModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString readiness READ readinessName NOTIFY readinessChanged)
    Q_PROPERTY(Lane lane READ lane WRITE setLane NOTIFY laneChanged)
    Q_PROPERTY(bool showConsentSheet READ showConsentSheet WRITE setShowConsentSheet NOTIFY
                   showConsentSheetChanged)
    Q_PROPERTY(GuidedPhase guidedPhase READ guidedPhase NOTIFY guidedPhaseChanged)
    // Each line as {mark, markColor, textColor, text}; the colours are theme token names.
    Q_PROPERTY(QVariantList progressLines READ progressLinesVariant NOTIFY progressLinesChanged)
    // {code, message, agentAction} or null.
    Q_PROPERTY(QVariant installError READ installErrorVariant NOTIFY installErrorChanged)
    Q_PROPERTY(QVariant routedError READ routedErrorVariant NOTIFY routedErrorChanged)
    Q_PROPERTY(bool checking READ checking NOTIFY checkingChanged)
    // What the latest check the user asked for looked for, where, and what it found; empty
    // before one, and again once the screen changes.
    Q_PROPERTY(QString checkResult READ checkResult NOTIFY checkResultChanged)
    // The X API lane is offered, and a verified key lets the user go on through it.
    Q_PROPERTY(bool offersXApi READ offersXApi CONSTANT)
    Q_PROPERTY(bool canContinueWithXApi READ canContinueWithXApi NOTIFY xApiChanged)
    // Why the last guide or terminal did not open, and what to install; empty when it opened.
    Q_PROPERTY(QString openProblem READ openProblem NOTIFY openProblemChanged)
    Q_PROPERTY(bool continued READ continued WRITE setContinued NOTIFY continuedChanged)
    Q_PROPERTY(Screen screen READ screen NOTIFY screenChanged)
    Q_PROPERTY(QString installCommand READ installCommandText CONSTANT)
    Q_PROPERTY(QString signInCommand READ signInCommandText CONSTANT)
    Q_PROPERTY(QString docsURL READ docsURLText CONSTANT)
    // Empty when there is none, or it is the sign-in command itself: the "OR" row is left out.
    Q_PROPERTY(QString altSignInRow READ altSignInRow CONSTANT)
    Q_PROPERTY(QString agentPrompt READ agentPromptText CONSTANT)
    // The gate's fixed texts, by name.
    Q_PROPERTY(QVariantMap texts READ texts CONSTANT)
    // How long a copy control says "Copied" after each press.
    Q_PROPERTY(int copyResetMs READ copyResetMs CONSTANT)

public:
    // XApi: searches through the user's X API key, with no Grok at all.
    enum class Lane { Chooser, Guided, DoItMyself, AiAgent, XApi };
    Q_ENUM(Lane)
    enum class GuidedPhase { Idle, Installing, SignInOpening, Failed };
    Q_ENUM(GuidedPhase)
    // Which of the eight screens the gate shows: a lane's while the CLI is missing.
    enum class Screen {
        Chooser,
        Guided,
        DoItMyself,
        AiAgent,
        XApi,
        AuthUnknown,
        AuthRequired,
        ProbeFailed,
        Ready
    };
    Q_ENUM(Screen)

    // Live: the backend's doctor; simulated: the carried readiness and no backend.
    struct Source {
        std::optional<QuarryBackend> backend;
        SetupReadiness simulated = SetupReadiness::missing;
        static Source live(QuarryBackend backend) { return {std::move(backend), {}}; }
        static Source simulation(SetupReadiness readiness) { return {std::nullopt, readiness}; }
        bool isLive() const { return backend.has_value(); }
    };

    struct Parts {
        // Absent: built with the defaults and the live backend's environment (QUARRY_SETUP_SIM).
        std::optional<GrokSetupRunner> runner;
        DriverManifest manifest = GrokDefaults::grokManifest();
        AppVersionInfo versionInfo = macAppVersionInfo(AppBundle::main());
        PollTimerFactory pollTimers = &PollTimer::qt;
        std::shared_ptr<Pasteboard> pasteboard;
        std::shared_ptr<UrlOpener> urlOpener;
        // Opens the user's terminal emulator; false when none could be started.
        std::function<bool()> openTerminal;
        // The time of day a check's answer names. Absent: the local clock's, as 14:05:09.
        std::function<std::string()> timeOfDay;
        // The X API key's settings, for the lane that needs no Grok. Absent: no such lane.
        QPointer<XAPISettingsController> xApi;
    };

    static constexpr int pollMilliseconds = 4000;
    static constexpr int copiedMilliseconds = 1400;
    static constexpr std::size_t maxProgressLines = 200;

    SetupGateModel(Source source, Parts parts, QObject* parent = nullptr);
    ~SetupGateModel() override;

    SetupReadiness readiness() const { return readiness_; }
    QString readinessName() const;
    Lane lane() const { return lane_; }
    void setLane(Lane lane);
    bool showConsentSheet() const { return showConsentSheet_; }
    void setShowConsentSheet(bool shown);
    GuidedPhase guidedPhase() const { return guidedPhase_; }
    void setGuidedPhase(GuidedPhase phase);
    const std::vector<SetupProgressLine>& progressLines() const { return progressLines_; }
    QVariantList progressLinesVariant() const;
    const std::optional<ErrorEnvelope>& installError() const { return installError_; }
    QVariant installErrorVariant() const;
    const std::optional<ErrorEnvelope>& routedError() const { return routedError_; }
    QVariant routedErrorVariant() const;
    bool checking() const { return checking_; }
    QString checkResult() const { return checkResult_; }
    bool offersXApi() const { return !parts_.xApi.isNull(); }
    bool canContinueWithXApi() const;
    // Past the gate with a verified X API key: monitors search X through it, Grok or no Grok.
    Q_INVOKABLE void continueWithXApi();
    // The answer to a check at `time`: what the doctor found of the grok command and its sign-in,
    // or, with none found, where it was looked for (`shell`, the login shell).
    static std::string checkAnswer(const DoctorResult& result, const std::string& shell,
                                   const std::string& time);
    bool continued() const { return continued_; }
    void setContinued(bool continued);
    bool isReady() const { return readiness_ == SetupReadiness::ready; }
    bool isPolling() const { return pollTask_ != nullptr; }

    // The screen for a readiness and a lane: the lane counts only while the CLI is missing.
    static Screen screenFor(SetupReadiness readiness, Lane lane);
    Screen screen() const { return screenFor(readiness_, lane_); }

    const std::string& installCommand() const { return installCommand_; }
    const std::string& signInCommand() const { return signInCommand_; }
    const std::string& docsURL() const { return docsURL_; }
    const std::optional<std::string>& altSignInCommand() const { return altSignInCommand_; }
    const std::string& agentPrompt() const { return agentPrompt_; }
    QString installCommandText() const { return QString::fromStdString(installCommand_); }
    QString signInCommandText() const { return QString::fromStdString(signInCommand_); }
    QString docsURLText() const { return QString::fromStdString(docsURL_); }
    QString altSignInRow() const;
    QString agentPromptText() const { return QString::fromStdString(agentPrompt_); }
    static QVariantMap texts();
    static int copyResetMs() { return copiedMilliseconds; }

    // The set-up-class error sends the gate back to the readiness it implies; false, and no
    // change, for any other code.
    bool route(const ErrorEnvelope& error);
    // One check at once and polling (live source only).
    Q_INVOKABLE void start();
    Q_INVOKABLE void stopPolling();
    Q_INVOKABLE void recheckOnActivate();
    Q_INVOKABLE void checkNow();
    void startPolling();
    void applyReadiness(SetupReadiness readiness);
    Q_INVOKABLE void chooseGuided();
    Q_INVOKABLE void cancelConsent();
    Q_INVOKABLE void approveInstall();
    Q_INVOKABLE void retryInstall();
    Q_INVOKABLE void selectLane(quarry::SetupGateModel::Lane lane);
    // The lanes' back controls: the chooser, then the idle phase; the error stays.
    Q_INVOKABLE void back();
    Q_INVOKABLE void continueToApp() { setContinued(true); }
    void appendProgress(const SetupProgressLine& line);
    Q_INVOKABLE void openSignIn();
    // The copy controls: the pasteboard gets the text as plain text.
    Q_INVOKABLE void copy(const QString& text);
    // The documentation link: the address, or the built-in page when it is not one.
    Q_INVOKABLE void openDocs();
    Q_INVOKABLE void openTerminal();
    QString openProblem() const { return openProblem_; }
    static constexpr const char* noTerminalProblem =
        "No terminal was found to open: set TERMINAL to yours, or install one (such as xterm), "
        "or run the commands in a terminal of your own";

    // The fixed prompt for the user's own coding agent, 17 lines.
    static std::string fixedAgentPrompt(std::string_view installScriptURL);
    // The address `DocsLink` opens for a text.
    static std::string docsDestination(const std::string& url);

Q_SIGNALS:
    void readinessChanged();
    void laneChanged();
    void showConsentSheetChanged();
    void guidedPhaseChanged();
    void progressLinesChanged();
    void installErrorChanged();
    void routedErrorChanged();
    void checkingChanged();
    void checkResultChanged();
    void xApiChanged();
    void continuedChanged();
    void screenChanged();
    void openProblemChanged();

private:
    struct PollTask;
    // `then` gets the doctor's answer (none for a simulated gate).
    void check(std::function<void(const DoctorResult*)> then = {});
    void setCheckResult(QString text);
    void runGuidedInstall();
    void setInstallError(std::optional<ErrorEnvelope> error);
    void setRoutedError(std::optional<ErrorEnvelope> error);
    void clearProgress();
    void setOpenProblem(const std::string& problem);
    static void pollPass(std::shared_ptr<PollTask> task, QObject* model);

    Source source_;
    GrokSetupRunner runner_;
    Parts parts_;
    SetupReadiness readiness_;
    Lane lane_ = Lane::Chooser;
    bool showConsentSheet_ = false;
    GuidedPhase guidedPhase_ = GuidedPhase::Idle;
    std::vector<SetupProgressLine> progressLines_;
    std::optional<ErrorEnvelope> installError_;
    std::optional<ErrorEnvelope> routedError_;
    bool checking_ = false;
    QString checkResult_;
    bool continued_ = false;
    QString openProblem_;
    std::shared_ptr<PollTask> pollTask_;
    std::string installCommand_;
    std::string signInCommand_;
    std::string docsURL_;
    std::optional<std::string> altSignInCommand_;
    std::string agentPrompt_;
};

} // namespace quarry
