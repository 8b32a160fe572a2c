#pragma once

#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include <QtCore/QObject>
#include <QtCore/QString>

#include "Quarry/Platform/NotificationCenter.h"

namespace quarry {

// The window's holder of the notification permission and its sender of "new leads" notices
// after a run started from the window. A notice can be opened ("default" or "Open"): the
// notifier then asks the window to show its lead or its monitor. Lives on the main thread.
class LeadNotifier : public QObject {
    Q_OBJECT
    // "notDetermined", "denied", "authorized", "provisional" or "ephemeral".
    Q_PROPERTY(QString status READ statusName NOTIFY statusChanged)

public:
    explicit LeadNotifier(std::shared_ptr<NotificationCenter> center, QObject* parent = nullptr);

    NotificationAuthorization status() const { return status_; }
    QString statusName() const;

    // Reads the permission off the main thread; `status` changes when the answer is back.
    Q_INVOKABLE void refreshStatus();
    // Asks for alerts with sound off the main thread, then refreshes `status` whatever the
    // answer, so that a refused or failed request shows as its outcome.
    Q_INVOKABLE void requestAuthorization();
    // Posts one notice when allowed (as last refreshed); returns without waiting for delivery.
    // `monitorId` is the run's one monitor (empty for a run of all); `leadId` the one new lead
    // when there is exactly one. A notice of the same monitor replaces the one before.
    Q_INVOKABLE void notifyNewLeads(int count, const QString& monitorName,
                                    const QString& monitorId = {}, const QString& leadId = {});

    // "1 new lead on X" / "<n> new leads on X", "<name> just caught someone|people worth replying
    // to.", with a new random id, the "default" and "Open" actions and the monitor's group.
    static NotificationRequest request(int count, const std::string& monitorName,
                                       const std::string& monitorId = {});

    // The action keys that open a notice.
    static constexpr const char* defaultAction = "default";
    static constexpr const char* openAction = "open";

Q_SIGNALS:
    void statusChanged();
    // The user opened a notice: show the lead `leadId` when it is not empty, else the monitor
    // `monitorId` (every monitor when empty).
    void openRequested(const QString& monitorId, const QString& leadId);

private:
    // Notices waiting for the one worker task that posts them, so that they reach the centre in
    // the order they were asked for.
    struct Outbox {
        std::mutex mutex;
        std::deque<NotificationRequest> waiting;
        bool posting = false;
    };

    // What each recent notice opens.
    struct Target {
        QString monitorId;
        QString leadId;
    };
    void opened(const std::string& requestId, const std::string& actionKey);

    std::shared_ptr<NotificationCenter> center_;
    std::map<std::string, Target> targets_;
    std::deque<std::string> targetOrder_;
    std::shared_ptr<Outbox> outbox_ = std::make_shared<Outbox>();
    NotificationAuthorization status_ = NotificationAuthorization::notDetermined;
};

} // namespace quarry
