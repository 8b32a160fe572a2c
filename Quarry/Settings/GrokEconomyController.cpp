#include "Quarry/Settings/GrokEconomyController.h"

#include "Quarry/App/LiveBackend.h"
#include "Quarry/Settings/GrokHealthController.h"

namespace quarry {

GrokEconomyController::GrokEconomyController(QuarryBackend backend, GrokHealthController* health,
                                             QObject* parent)
    : QObject(parent), backend_(std::move(backend)), health_(health) {
    refresh();
}

GrokEconomyController& GrokEconomyController::shared() {
    static GrokEconomyController* const controller =
        new GrokEconomyController(makeLiveBackend(), &GrokHealthController::shared());
    return *controller;
}

QString GrokEconomyController::lastErrorText() const {
    return lastError_ ? QString::fromStdString(*lastError_) : QString();
}

void GrokEconomyController::publish(bool on) {
    if (economyMode_ == on) return;
    economyMode_ = on;
    emit economyModeChanged();
}

void GrokEconomyController::setLastError(std::optional<std::string> message) {
    if (lastError_ == message) return;
    lastError_ = std::move(message);
    emit lastErrorChanged();
}

void GrokEconomyController::refresh() {
    publish(backend_.grokPreferences().economyMode);
}

void GrokEconomyController::setEconomyMode(bool on) {
    (void)backend_.setGrokEconomyMode(on);
    // The backend answers with the value as if saved; only a read shows what a failed write
    // left.
    const bool stored = backend_.grokPreferences().economyMode;
    publish(stored);
    setLastError(stored == on ? std::nullopt : std::optional<std::string>(saveFailure));
    if (health_) health_->refresh();
}

} // namespace quarry
