/*
 * Produces the texts and states of the run error banner and carries out its report actions.
 * Reading and acting share one small state machine: a manual report moves from offer to sending,
 * then to sent or failed, and each step emits reportChanged so the bound view reads the texts
 * again. Whether a local report store exists and no support service is configured decides the
 * route, and the same test picks the wording. The slow work runs through AsyncBridge, and its
 * answer counts only while the same error is still shown.
 */
#include "Quarry/Monitors/MonitorsScreenModel.h"

#include "Quarry/Models/PlainMarkdown.h"
#include "Quarry/Platform/AsyncBridge.h"
#include "Quarry/Platform/UrlOpener.h"
#include "Quarry/Settings/SupportController.h"
#include "QuarryEngine/Judge/InstallIdentity.h"
#include "QuarryEngine/Reply/EmailService.h"
#include "QuarryEngine/Support/SupportService.h"

// The run error banner: its message, Retry, and the report of the error to support or kept on
// this computer.
namespace quarry {

namespace {

// The size is passed explicitly because a string_view need not end in a null character.
QString bannerText(std::string_view s) {
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

bool sendConfiguredReport(const ErrorEnvelope& error, const QuarryEnvironment& environment) {
    auto service = SupportService::make(EmailConfig::endpoint(environment),
                                        InstallIdentity::current(environment));
    // Having no service gives the same false as a refused report, so the caller shows both as a
    // failure.
    if (!service) return false;
    return service->sendReport(error.code, "monitor_run", error.message, appVersionString(),
                               osVersionString(), SupportService::ReportKind::manual, std::nullopt,
                               Timestamp::now());
}

} // namespace

bool MonitorsScreenModel::sendsConfiguredReport(const ErrorEnvelope& error,
                                                const QuarryEnvironment& environment) {
    return sendConfiguredReport(error, environment);
}

bool MonitorsScreenModel::reportingOn() const {
    return parts_.support && parts_.support->errorReportingEnabled();
}

// Calls the function directly, so it must be set by then: an empty std::function throws when
// called.
bool MonitorsScreenModel::supportConfigured() const {
    return parts_.supportConfigured();
}

bool MonitorsScreenModel::keepsReportLocally() const {
    return parts_.localReport && !supportConfigured();
}

// The local route is tested first, so a report kept here is never described as automatic even with
// reporting switched on. With a service, reporting on hides the manual state; with neither route,
// nothing is offered.
MonitorsScreenModel::ReportState MonitorsScreenModel::reportState() const {
    if (keepsReportLocally()) return manualReport_;
    if (!supportConfigured()) return ReportState::ReportNone;
    if (reportingOn()) return ReportState::ReportAutomatic;
    return manualReport_;
}

QString MonitorsScreenModel::runErrorMessage() const {
    const auto& error = model_->running().lastRunError();
    return error ? bannerText(plainFromMarkdown(error->message)) : QString();
}

bool MonitorsScreenModel::showRetry() const {
    // Any failure may pass on a second try (Grok answered badly, was missing and is installed
    // now, the user stopped the run); the usage limit has its own way on the run button.
    return model_->running().lastRunError().has_value() && !needsGrokResume();
}

QString MonitorsScreenModel::reportText() const {
    if (keepsReportLocally()) {
        if (manualReport_ == ReportState::ReportSending)
            return QStringLiteral("Saving report\u2026");
        // Saved and failed writes both take their line from the kept file's outcome; before any
        // write there is no file and the line stays empty.
        return keptReport_ ? parts_.localReport->outcome(*keptReport_) : QString();
    }
    switch (reportState()) {
    case ReportState::ReportAutomatic:
        return QStringLiteral("Reported automatically.");
    case ReportState::ReportSending:
        return QStringLiteral("Sending report\u2026");
    case ReportState::ReportSent:
        return QStringLiteral("Sent to support \u2014 thanks.");
    case ReportState::ReportFailed:
        return QStringLiteral("Couldn't send the report \u2014 check your connection and try "
                              "again later.");
    default:
        return QString();
    }
}

QString MonitorsScreenModel::sendReportTitle() const {
    return keepsReportLocally() ? QStringLiteral("Save a report")
                                : texts().value("sendReport").toString();
}

QString MonitorsScreenModel::copyReportTitle() const {
    return reportCopied_ ? QStringLiteral("Copied")
                         : QString::fromLatin1(LocalSupportReport::copyTitle);
}

void MonitorsScreenModel::sendReport() {
    // Only the offer state passes, so a second press while sending, or after an answer, does
    // nothing.
    if (reportState() != ReportState::ReportOffer || !model_->running().lastRunError()) return;
    manualReport_ = ReportState::ReportSending;
    Q_EMIT reportChanged();
    // Remembers which error this report belongs to. If 3 is captured here and a new error raises
    // the counter to 4, the late answer finds 3 != 4 and leaves the new error's state alone.
    const int generation = errorGeneration_;
    if (keepsReportLocally()) {
        const auto& error = *model_->running().lastRunError();
        AsyncBridge::runWeak(
            this,
            [local = parts_.localReport, subject = error.code + ": " + error.message] {
                return local->write("Error", subject);
            },
            [this, generation](SupportReportFile report) {
                if (generation != errorGeneration_) return;
                // The result is read before the report is moved into keptReport_, and the signal
                // follows both, so the view sees state and file agree.
                manualReport_ =
                    report.saved() ? ReportState::ReportSent : ReportState::ReportFailed;
                keptReport_ = std::move(report);
                Q_EMIT reportChanged();
            });
        return;
    }
    AsyncBridge::runWeak(
        this,
        [send = parts_.sendReport, error = *model_->running().lastRunError()] {
            return send(error);
        },
        [this, generation](bool accepted) {
            if (generation != errorGeneration_) return;
            manualReport_ = accepted ? ReportState::ReportSent : ReportState::ReportFailed;
            Q_EMIT reportChanged();
        });
}

void MonitorsScreenModel::copyReport() {
    // The title turns to "Copied" only after the copy reports success.
    if (!keptReport_ || !parts_.localReport || !parts_.localReport->copy(*keptReport_)) return;
    reportCopied_ = true;
    Q_EMIT reportChanged();
}

void MonitorsScreenModel::showReportFile() {
    // The report line names the report's place, which stays when no file manager opens; when
    // nothing here opens folders, the screen says what to install.
    if (!keptReport_ || !parts_.localReport || parts_.localReport->show(*keptReport_)) return;
    if (parts_.opener && !parts_.opener->problem().empty())
        model_->feedModel()->showActionError(parts_.opener->problem());
}

} // namespace quarry
