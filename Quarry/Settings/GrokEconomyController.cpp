#include "Quarry/Settings/GrokEconomyController.h"

#include <utility>

#include "Quarry/Models/Published.h"

#include "Quarry/Platform/AsyncBridge.h"
#include "Quarry/Settings/GrokHealthController.h"
#include "QuarryEngine/Backend/GrokService.h"
#include "QuarryEngine/Grok/GrokPreferences.h"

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

GrokCallBudget GrokEconomyController::budget() const {
    return GrokCallBudget::inForce(GrokPreferencesFile::currentBudget(),
                                   backend_.grok().grokPreferences().economyMode);
}

void GrokEconomyController::refresh() {
    showStored(backend_.grok().grokPreferences().economyMode);
}

void GrokEconomyController::setEconomyMode(bool on) {
    // On a worker: the file's lock may be held by another process for a while.
    AsyncBridge::runWeak(
        this,
        [backend = backend_, on] {
            // A failed save is a failure even when the file already held the choice; what is
            // shown is what the file holds.
            const bool saved = backend.grok().setGrokEconomyMode(on).ok();
            return std::pair(saved, backend.grok().grokPreferences().economyMode);
        },
        [this, on](std::pair<bool, bool> outcome) {
            const auto [saved, stored] = outcome;
            showStored(stored);
            setLastError(saved && stored == on ? std::nullopt
                                               : std::optional<std::string>(saveFailure));
            if (health_) health_->refresh();
        });
}

} // namespace quarry
