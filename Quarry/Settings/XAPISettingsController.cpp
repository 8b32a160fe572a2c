#include "Quarry/Settings/XAPISettingsController.h"

#include "Quarry/App/LiveBackend.h"
#include "Quarry/Platform/AsyncBridge.h"
#include "Quarry/Settings/GrokHealthController.h"
#include "QuarryCore/Text/Text.h"

namespace quarry {

XAPISettingsController::XAPISettingsController(QuarryBackend backend, GrokHealthController* health,
                                               QObject* parent)
    : QObject(parent), backend_(std::move(backend)), health_(health) {
    refresh();
}

XAPISettingsController& XAPISettingsController::shared() {
    static XAPISettingsController* const controller =
        new XAPISettingsController(makeLiveBackend(), &GrokHealthController::shared());
    return *controller;
}

QString XAPISettingsController::modeName() const {
    const auto raw = rawValue(mode_);
    return QString::fromUtf8(raw.data(), static_cast<qsizetype>(raw.size()));
}

QString XAPISettingsController::lastErrorText() const {
    return lastError_ ? QString::fromStdString(*lastError_) : QString();
}

void XAPISettingsController::setKeyDraft(const QString& text) {
    if (keyDraft_ == text) return;
    keyDraft_ = text;
    emit keyDraftChanged();
}

void XAPISettingsController::setShowSetupGuide(bool shown) {
    if (showSetupGuide_ == shown) return;
    showSetupGuide_ = shown;
    emit showSetupGuideChanged();
}

void XAPISettingsController::publishMode(XAPIMode mode) {
    if (mode_ == mode) return;
    mode_ = mode;
    emit modeChanged();
}

void XAPISettingsController::setHasToken(bool on) {
    if (hasToken_ == on) return;
    hasToken_ = on;
    emit hasTokenChanged();
}

void XAPISettingsController::setVerified(bool on) {
    if (verified_ == on) return;
    verified_ = on;
    emit verifiedChanged();
}

void XAPISettingsController::setLastError(std::optional<std::string> message) {
    if (lastError_ == message) return;
    lastError_ = std::move(message);
    emit lastErrorChanged();
}

void XAPISettingsController::setVerifying(bool on) {
    if (isVerifying_ == on) return;
    isVerifying_ = on;
    emit isVerifyingChanged();
}

void XAPISettingsController::refreshHealth() {
    if (health_) health_->refresh();
}

void XAPISettingsController::refresh() {
    const auto& store = backend_.parts().xApiCredentials;
    publishMode(backend_.grokPreferences().xApiMode);
    setHasToken(store->hasToken());
    setVerified(store->hasVerifiedToken());
    setLastError(backend_.xApiCredentialMeta().lastError);
    if (verified_) setKeyDraft({});
}

void XAPISettingsController::verifyAndSave() {
    std::string token = Text::trimWhitespaceAndNewlines(keyDraft_.toStdString());
    if (token.empty()) return;
    setVerifying(true);
    AsyncBridge::runWeak(
        this,
        [backend = backend_, token = std::move(token)] {
            return backend.verifyAndSaveXApiToken(
                token, XAPISearchService(backend.parts().xApiCredentials));
        },
        [this](std::optional<ErrorEnvelope> error) {
            if (error) {
                setLastError(error->message);
                setVerified(false);
                setHasToken(backend_.parts().xApiCredentials->hasToken());
                setVerifying(false);
                return;
            }
            refresh();
            refreshHealth();
            setVerifying(false);
        });
}

void XAPISettingsController::forget() {
    backend_.forgetXApiCredentials();
    setKeyDraft({});
    refresh();
    refreshHealth();
}

void XAPISettingsController::setMode(const QString& name) {
    if (auto mode = enumFromRaw<XAPIMode>(name.toStdString())) setMode(*mode);
}

void XAPISettingsController::setMode(XAPIMode mode) {
    (void)backend_.setXApiMode(mode);
    // The backend answers with the mode as if saved; only a read shows what a failed write left.
    const XAPIMode stored = backend_.grokPreferences().xApiMode;
    publishMode(stored);
    if (stored != mode) setLastError(modeSaveFailure);
    refreshHealth();
}

} // namespace quarry
