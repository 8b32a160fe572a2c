#include "Quarry/Settings/GrokHealthController.h"

#include "Quarry/Models/Published.h"

#include "Quarry/Models/RecordVariant.h"
#include "Quarry/Platform/AsyncBridge.h"
#include "QuarryEngine/Backend/GrokService.h"

namespace quarry {

GrokHealthController::GrokHealthController(QuarryBackend backend, std::shared_ptr<Clock> clock,
                                           QObject* parent)
    : QObject(parent), backend_(std::move(backend)), clock_(std::move(clock)),
      lastRefresh_(clock_->now()) {
    // At once from the health files; the whole status reads the lead store, which may not have
    // been decoded yet, so it follows from a worker unless a refresh came first.
    statusValue_ = backend_.grok().grokHealthBeforeStore(clock_->now());
    AsyncBridge::runWeak(
        this, [backend = backend_, now = clock_->now()] { return backend.grok().grokHealth(now); },
        [this](GrokHealthStatus status) {
            if (refreshed_ || status == statusValue_) return;
            statusValue_ = std::move(status);
            Q_EMIT statusValueChanged();
        });
}

QVariant GrokHealthController::statusVariant() const {
    return statusValue_ ? recordVariant(*statusValue_) : QVariant();
}

QDateTime GrokHealthController::lastRefreshTime() const {
    return dateTimeFrom(lastRefresh_);
}

void GrokHealthController::refresh() {
    show(backend_.grok().grokHealth(clock_->now()));
}

void GrokHealthController::show(GrokHealthStatus status) {
    refreshed_ = true;
    statusValue_ = std::move(status);
    Q_EMIT statusValueChanged();
    // Read after the status, so that the stamp is never earlier than what it dates.
    lastRefresh_ = clock_->now();
    Q_EMIT lastRefreshChanged();
}

void GrokHealthController::setProbing(bool probing) {
    publish(this, isProbingLiveness_, probing, &GrokHealthController::isProbingLivenessChanged);
}

void GrokHealthController::probeLiveness(bool force) {
    if (probeInFlight_) return;
    probeInFlight_ = true;
    // The probe shows as running once its task has started on the main thread, not before.
    AsyncBridge::postTo(AsyncBridge::watch(this), [this, force] {
        setProbing(true);
        AsyncBridge::runWeak(
            // The probe records its answer in the Grok health that the refresh reads.
            this, [backend = backend_, force] { (void)backend.grok().grokLivenessProbe(force); },
            [this] {
                refresh();
                setProbing(false);
                probeInFlight_ = false;
            });
    });
}

} // namespace quarry
