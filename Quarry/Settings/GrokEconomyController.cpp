#include "Quarry/Settings/GrokEconomyController.h"

#include "Quarry/Models/Published.h"

#include "Quarry/Settings/GrokHealthController.h"

namespace quarry {

GrokEconomyController::GrokEconomyController(QuarryBackend backend, GrokHealthController* health,
                                             QObject* parent)
    : QObject(parent), backend_(std::move(backend)), health_(health) {
    refresh();
}

QString GrokEconomyController::lastErrorText() const {
    return optionalText(lastError_);
}

void GrokEconomyController::showStored(bool on) {
    publish(this, economyMode_, on, &GrokEconomyController::economyModeChanged);
}

void GrokEconomyController::setLastError(std::optional<std::string> message) {
    publish(this, lastError_, std::move(message), &GrokEconomyController::lastErrorChanged);
}

void GrokEconomyController::refresh() {
    showStored(backend_.grokPreferences().economyMode);
}

void GrokEconomyController::setEconomyMode(bool on) {
    (void)backend_.setGrokEconomyMode(on);
    // The backend answers with the value as if saved; only a read shows what a failed write
    // left.
    const bool stored = backend_.grokPreferences().economyMode;
    showStored(stored);
    setLastError(stored == on ? std::nullopt : std::optional<std::string>(saveFailure));
    if (health_) health_->refresh();
}

} // namespace quarry
