#pragma once

#include <memory>
#include <optional>

#include <QtCore/QDateTime>
#include <QtCore/QObject>
#include <QtCore/QVariant>

#include "Quarry/Platform/Clock.h"
#include "QuarryCore/Grok/GrokHealthStatus.h"
#include "QuarryEngine/Backend/QuarryBackend.h"

namespace quarry {

// Every screen's one view of the Grok CLI's condition: the health status as the backend
// computes it, refreshed on request, and a background liveness probe, one at a time. Lives on
// the main thread.
class GrokHealthController : public QObject {
    Q_OBJECT
    // The status record's fields by name; never empty after construction.
    Q_PROPERTY(QVariant statusValue READ statusVariant NOTIFY statusValueChanged)
    Q_PROPERTY(QDateTime lastRefresh READ lastRefreshTime NOTIFY lastRefreshChanged)
    Q_PROPERTY(bool isProbingLiveness READ isProbingLiveness NOTIFY isProbingLivenessChanged)

public:
    // Holds the status of the health files at once, and the whole status once a worker has read
    // the lead store.
    explicit GrokHealthController(QuarryBackend backend,
                                  std::shared_ptr<Clock> clock = Clock::system(),
                                  QObject* parent = nullptr);

    const std::optional<GrokHealthStatus>& statusValue() const { return statusValue_; }
    QVariant statusVariant() const;
    Timestamp lastRefresh() const { return lastRefresh_; }
    QDateTime lastRefreshTime() const;
    bool isProbingLiveness() const { return isProbingLiveness_; }
    // A probe was asked for and has not finished (it may not have started yet).
    bool hasProbeInFlight() const { return probeInFlight_; }

    // Replaces the status with the backend's for now, then stamps the refresh.
    Q_INVOKABLE void refresh();
    // The same with a status just read elsewhere for now (a screen's load, on a worker), so
    // that this thread does not read the stores again.
    void show(GrokHealthStatus status);
    // Starts a probe unless one is in flight, in which case the request is dropped (a forced
    // one too); returns at once.
    Q_INVOKABLE void probeLiveness(bool force);

Q_SIGNALS:
    void statusValueChanged();
    void lastRefreshChanged();
    void isProbingLivenessChanged();

private:
    void setProbing(bool probing);

    QuarryBackend backend_;
    std::shared_ptr<Clock> clock_;
    std::optional<GrokHealthStatus> statusValue_;
    Timestamp lastRefresh_;
    bool isProbingLiveness_ = false;
    bool probeInFlight_ = false;
    // A refresh has replaced the status the constructor asked a worker for.
    bool refreshed_ = false;
};

} // namespace quarry
