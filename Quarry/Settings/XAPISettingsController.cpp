/*
 * Drives the X API key card: it mirrors the stored token state and harvest mode, and changes them
 * through the backend. `refresh` copies the stored state into the members on the calling thread,
 * while verifying, forgetting and saving the mode run on a worker and publish their results when
 * it is done. Those three then refresh the health controller, except when a verification fails.
 * The private setters change what is shown and store nothing.
 */
#include "Quarry/Settings/XAPISettingsController.h"

#include <utility>

#include "Quarry/Models/Published.h"

#include "Quarry/Platform/AsyncBridge.h"
#include "Quarry/Settings/GrokHealthController.h"
#include "QuarryCore/Text/Text.h"
#include "QuarryEngine/Backend/GrokService.h"

namespace quarry {

// `health` is not owned and may be null, in which case the health refreshes are skipped.
XAPISettingsController::XAPISettingsController(QuarryBackend backend, GrokHealthController* health,
                                               QObject* parent)
    : QObject(parent), backend_(std::move(backend)), health_(health) {
    refresh();
}

QString XAPISettingsController::modeName() const {
    const auto raw = rawValue(mode_);
    // The length is passed along, so the conversion doesn't depend on a terminating zero.
    return QString::fromUtf8(raw.data(), static_cast<qsizetype>(raw.size()));
}

QString XAPISettingsController::lastErrorText() const {
    return optionalText(lastError_);
}

void XAPISettingsController::setKeyDraft(const QString& text) {
    publish(this, keyDraft_, text, &XAPISettingsController::keyDraftChanged);
}

void XAPISettingsController::setShowSetupGuide(bool shown) {
    publish(this, showSetupGuide_, shown, &XAPISettingsController::showSetupGuideChanged);
}

void XAPISettingsController::publishMode(XAPIMode mode) {
    publish(this, mode_, mode, &XAPISettingsController::modeChanged);
}

void XAPISettingsController::setHasToken(bool on) {
    publish(this, hasToken_, on, &XAPISettingsController::hasTokenChanged);
}

void XAPISettingsController::setVerified(bool on) {
    publish(this, verified_, on, &XAPISettingsController::verifiedChanged);
}

void XAPISettingsController::setLastError(std::optional<std::string> message) {
    publish(this, lastError_, std::move(message), &XAPISettingsController::lastErrorChanged);
}

void XAPISettingsController::setVerifying(bool on) {
    publish(this, isVerifying_, on, &XAPISettingsController::isVerifyingChanged);
}

void XAPISettingsController::refreshHealth() {
    if (health_) health_->refresh();
}

void XAPISettingsController::refresh() {
    publishMode(backend_.grok().grokPreferences().xApiMode);
    setHasToken(backend_.grok().xApiHasToken());
    setVerified(backend_.grok().xApiHasVerifiedToken());
    setLastError(backend_.grok().xApiCredentialMeta().lastError);
    // Has to follow `setVerified`, as it tests the value just read. Once a verified token is
    // stored the typed one is no longer needed and is wiped; otherwise it stays for another
    // attempt.
    if (verified_) setKeyDraft({});
}

void XAPISettingsController::verifyAndSave() {
    std::string token = Text::trimWhitespaceAndNewlines(keyDraft_.toStdString());
    // Returns before `isVerifying` is raised, since no answer would arrive to lower it.
    if (token.empty()) return;
    setVerifying(true);
    AsyncBridge::runWeak(
        this,
        [backend = backend_, token = std::move(token)] {
            return backend.grok().verifyAndSaveXApiToken(token).failure();
        },
        [this](std::optional<ErrorEnvelope> error) {
            // On a failure the draft stays for correction. `hasToken` is asked of the backend
            // instead of being set to false, because a token stored earlier may still be there.
            // `isVerifying` falls last on both paths, so whoever reacts to it finds the result
            // already in place.
            if (error) {
                setLastError(error->message);
                setVerified(false);
                setHasToken(backend_.grok().xApiHasToken());
                setVerifying(false);
                return;
            }
            refresh();
            refreshHealth();
            setVerifying(false);
        });
}

void XAPISettingsController::forget() {
    // The typed token goes at once, without waiting for the worker and whether or not the removal
    // succeeds.
    setKeyDraft({});
    AsyncBridge::runWeak(
        this, [backend = backend_] { return backend.grok().forgetXApiCredentials().failure(); },
        [this](const std::optional<ErrorEnvelope>& error) {
            refresh();
            refreshHealth();
            // Shown after the refresh, which reads the last error the vault kept.
            if (error) setLastError(error->message);
        });
}

void XAPISettingsController::setMode(const QString& name) {
    // "fallback" is turned into its mode and passed to the other overload; a name such as
    // "sometimes" gives no mode, and nothing is saved or reported.
    if (auto mode = enumFromRaw<XAPIMode>(name.toStdString())) setMode(*mode);
}

void XAPISettingsController::setMode(XAPIMode mode) {
    AsyncBridge::runWeak(
        this,
        [backend = backend_, mode] {
            // A failed save is a failure even when the file already held the mode; what is
            // shown is what the file holds.
            const bool saved = backend.grok().setXApiMode(mode).ok();
            // Saving and reading back happen in the same worker job, so the pair describes one
            // attempt.
            return std::pair(saved, backend.grok().grokPreferences().xApiMode);
        },
        [this, mode](std::pair<bool, XAPIMode> outcome) {
            const auto [saved, stored] = outcome;
            publishMode(stored);
            // If "disabled" is stored and saving "always" fails, the pair is false and disabled:
            // the card goes on showing "disabled", now with the error. The second test catches a
            // save that reported success but left another mode stored.
            if (!saved || stored != mode) setLastError(modeSaveFailure);
            refreshHealth();
        });
}

} // namespace quarry
