/*
 * Holds the user's lead e-mail address and whether the invitation was declined, both read from the
 * user defaults at construction and written back on change. `submit` and `optOut` ask the service
 * on a worker, and their completions change the address on the main thread only after it accepts;
 * with no service, `optOut` forgets it directly. Changes go through `publish`, whose result
 * decides whether `shouldPromptChanged` follows for the values that `shouldPrompt` depends on.
 */
#include "Quarry/Settings/EmailCaptureController.h"

#include "Quarry/Models/Published.h"

#include "Quarry/Platform/AppLog.h"
#include "Quarry/Platform/AsyncBridge.h"
#include "QuarryCore/Text/Text.h"
#include "QuarryEngine/Platform/QYLog.h"

namespace quarry {

namespace {

// The longest address the mail standards allow.
constexpr std::size_t longestAddress = 254;

// The screen shows the choice at once; one this computer did not keep is undone at the next
// start, which the log explains.
void logUnsavedEmailChoice(bool saved, const char* key) {
    // Names the key only, which keeps the address itself out of the log.
    if (!saved) QYLog::shared().log(appLogCategory, std::string("could not save ") + key);
}

} // namespace

bool isValidEmailAddress(std::string_view text) {
    if (Text::characterCount(text) > longestAddress) return false;
    const auto at = text.find('@');
    if (at == std::string_view::npos || at == 0) return false;
    const std::string_view domain = text.substr(at + 1);
    return domain.find('.') != std::string_view::npos && domain.back() != '.';
}

// Members are initialised in the order the class declares them, so `defaults_` has to stay
// declared before the two values read through it. The parameter has been moved from by then.
EmailCaptureController::EmailCaptureController(std::shared_ptr<UserDefaults> defaults,
                                               std::optional<EmailService> service,
                                               const QuarryEnvironment& environment,
                                               QObject* parent)
    : QObject(parent), defaults_(std::move(defaults)), service_(std::move(service)),
      endpointSet_(!EmailConfig::endpoint(environment).empty()),
      capturedEmail_(defaults_->string(emailKey)),
      dismissed_(defaults_->boolean(dismissedKey).value_or(false)) {}

QString EmailCaptureController::capturedEmailText() const {
    return optionalText(capturedEmail_);
}

QString EmailCaptureController::lastErrorText() const {
    return optionalText(lastError_);
}

bool EmailCaptureController::shouldPrompt() const {
    // `endpointSet_` is fixed at construction, so only changes to the other two need to signal the
    // prompt.
    return endpointSet_ && !capturedEmail_ && !dismissed_;
}

void EmailCaptureController::setCapturedEmail(std::optional<std::string> address) {
    if (publish(this, capturedEmail_, std::move(address),
                &EmailCaptureController::capturedEmailChanged))
        Q_EMIT shouldPromptChanged();
}

void EmailCaptureController::setSubmitting(bool on) {
    publish(this, isSubmitting_, on, &EmailCaptureController::isSubmittingChanged);
}

void EmailCaptureController::setLastError(std::optional<std::string> message) {
    publish(this, lastError_, std::move(message), &EmailCaptureController::lastErrorChanged);
}

void EmailCaptureController::submit(const QString& address) {
    std::string trimmed = Text::trimWhitespaceAndNewlines(address.toStdString());
    // Checked before the service and the running submission, so a mistyped address is reported in
    // either case.
    if (!isValidEmailAddress(trimmed)) {
        setLastError(invalidAddress);
        return;
    }
    if (!service_ || isSubmitting_) return;
    setSubmitting(true);
    setLastError(std::nullopt);
    AsyncBridge::runWeak(
        this, [service = *service_, trimmed] { return service.captureEmail(trimmed); },
        [this, trimmed](bool accepted) {
            // Lowered on both outcomes; left up after a refusal, it would block every later
            // attempt.
            setSubmitting(false);
            if (!accepted) {
                setLastError(submitFailure);
                return;
            }
            setCapturedEmail(trimmed);
            logUnsavedEmailChoice(defaults_->set(emailKey, trimmed), emailKey);
        });
}

void EmailCaptureController::dismiss() {
    if (publish(this, dismissed_, true, &EmailCaptureController::dismissedChanged))
        Q_EMIT shouldPromptChanged();
    // Written even when the prompt was already dismissed, which gives a save that failed earlier
    // another chance.
    logUnsavedEmailChoice(defaults_->set(dismissedKey, true), dismissedKey);
}

void EmailCaptureController::optOut() {
    // There is no one to withdraw from, so the address is forgotten at once.
    if (!service_) {
        setCapturedEmail(std::nullopt);
        logUnsavedEmailChoice(defaults_->remove(emailKey), emailKey);
        return;
    }
    AsyncBridge::runWeak(
        this, [service = *service_] { return service.optOut(); },
        [this](bool accepted) {
            // After a refusal both the shown and the stored address stay, so the user can ask
            // again.
            if (!accepted) {
                setLastError(optOutFailure);
                return;
            }
            setLastError(std::nullopt);
            setCapturedEmail(std::nullopt);
            logUnsavedEmailChoice(defaults_->remove(emailKey), emailKey);
        });
}

} // namespace quarry
