/*
 * Keeps the user's two support choices and sends automatic error reports, and builds the app and
 * system version texts that go with them. The flags are read from the stored defaults at
 * construction; a setter stores the new value and then publishes it. A report passes the flag, the
 * endpoint and the hourly limit on the calling thread before a pool thread does the sending. The
 * times of past attempts are kept in memory, so the limit starts afresh with a new controller.
 */
#include "Quarry/Settings/SupportController.h"

#include <sys/utsname.h>

#include <optional>
#include <vector>

#include "Quarry/Models/Published.h"
#include "Quarry/Platform/AppLog.h"
#include "Quarry/Platform/AsyncBridge.h"
#include "QuarryEngine/Judge/InstallIdentity.h"
#include "QuarryEngine/Platform/QYLog.h"
#include "QuarryEngine/Reply/EmailService.h"
#include "QuarryEngine/Support/SupportService.h"

namespace quarry {

// The pointer found here points into the local `info`, so the text is copied out before the
// function returns. A missing key and a value of another type both end as "unknown".
std::string appVersionString(const AppBundle& bundle) {
    const auto info = bundle.info();
    const auto* version = info.if_contains("CFBundleShortVersionString");
    if (!version || !version->is_string()) return "unknown";
    return std::string(version->get_string());
}

// Collects up to three runs of digits separated by single dots and stops at the first thing that
// doesn't fit. "6.1.0-18-amd64" gives 6, 1 and 0, hence "Linux 6.1.0"; "6.8" ends after two and
// becomes "Linux 6.8.0". The views point into `kernelRelease`, which therefore has to stay alive
// until the text is built.
std::string osVersionString(std::string_view kernelRelease) {
    std::vector<std::string_view> numbers;
    std::size_t at = 0;
    while (numbers.size() < 3) {
        const std::size_t start = at;
        while (at < kernelRelease.size() && kernelRelease[at] >= '0' && kernelRelease[at] <= '9')
            ++at;
        // No digit at this position, as in an empty text or after the dot of "6.x": what was
        // collected so far stands.
        if (at == start) break;
        numbers.push_back(kernelRelease.substr(start, at - start));
        if (at == kernelRelease.size() || kernelRelease[at] != '.') break;
        ++at;
    }
    std::string out = "Linux ";
    for (std::size_t i = 0; i < 3; ++i)
        out += (i ? "." : "") + (i < numbers.size() ? std::string(numbers[i]) : std::string("0"));
    return out;
}

std::string osVersionString() {
    struct ::utsname name {};
    // An empty release has no numbers, so a failed call reads as "Linux 0.0.0" instead of stopping
    // the caller.
    if (::uname(&name) != 0) return osVersionString("");
    return osVersionString(name.release);
}

// The flags are read through `defaults_`, not the parameter, which has been moved from by then.
// This relies on `defaults_` being declared before them in the class.
SupportController::SupportController(std::shared_ptr<UserDefaults> defaults,
                                     std::shared_ptr<Clock> clock,
                                     std::shared_ptr<const AppBundle> bundle,
                                     QuarryEnvironment environment, QObject* parent)
    : QObject(parent), defaults_(std::move(defaults)), clock_(std::move(clock)),
      bundle_(std::move(bundle)), environment_(std::move(environment)),
      // Off until the user turns reports on: nothing leaves the machine unasked.
      errorReportingEnabled_(defaults_->boolean(reportingKey).value_or(false)),
      consentAsked_(defaults_->boolean(consentKey).value_or(false)) {}

namespace {

// The choice holds for this session either way; one not saved is back to its old value at the
// next start, which the log explains.
void saveSupportChoice(UserDefaults& defaults, const char* key, bool value) {
    if (!defaults.set(key, value))
        QYLog::shared().log(appLogCategory, std::string("could not save ") + key + " = " +
                                                (value ? "true" : "false"));
}

} // namespace

// A failed save is logged and the flag still changes, so the running session follows the user's
// choice.
void SupportController::setErrorReportingEnabled(bool on) {
    saveSupportChoice(*defaults_, reportingKey, on);
    publish(this, errorReportingEnabled_, on, &SupportController::errorReportingEnabledChanged);
}

void SupportController::setConsentAsked(bool asked) {
    saveSupportChoice(*defaults_, consentKey, asked);
    publish(this, consentAsked_, asked, &SupportController::consentAskedChanged);
}

void SupportController::reportError(const QString& codeText, const QString& componentText,
                                    const QString& messageText) {
    const std::string code = codeText.toStdString();
    // Leaving here records no attempt, so a code first refused because reports are off can go out
    // as soon as they are turned on.
    if (!errorReportingEnabled_ || EmailConfig::endpoint(environment_).empty()) return;
    const Timestamp now = clock_->now();
    // The limit is per code: after an attempt at second 0, the same code is dropped at 3599 and
    // goes through at 3600, while another code is unaffected.
    if (auto last = lastSent_.find(code);
        last != lastSent_.end() && now.secondsSince(last->second) < cooldownSeconds)
        return;
    // Recorded before the service exists and whatever the send does: an attempt silences the
    // code for the hour, so a failing service is not asked again and again.
    lastSent_[code] = now;
    auto service = SupportService::make(EmailConfig::endpoint(environment_),
                                        InstallIdentity::current(environment_));
    if (!service) return;
    // The job captures copies and no `this`, so it doesn't depend on the controller still existing
    // when it runs. Both version texts are made here, on the calling thread; the report's time is
    // taken when the job runs.
    AsyncBridge::pool().start([service = std::move(*service), clock = clock_, code,
                               component = componentText.toStdString(),
                               message = messageText.toStdString(),
                               app = appVersionString(*bundle_), os = osVersionString()] {
        // Not retried within the hour, as an attempt counts; the log keeps the failure.
        if (!service.sendReport(code, component, message, app, os,
                                SupportService::ReportKind::autoReport, std::nullopt, clock->now()))
            QYLog::shared().log(appLogCategory, "error report " + code + " was not sent");
    });
}

} // namespace quarry
