#pragma once

#include <deque>
#include <memory>
#include <mutex>
#include <string>

#include <QtCore/QObject>
#include <QtCore/QString>

#include "Quarry/Platform/NotificationCenter.h"

namespace quarry {

// The window's holder of the notification permission and its sender of "new leads" notices
// after a run started from the window. Lives on the main thread.
class LeadNotifier : public QObject {
    Q_OBJECT
    // "notDetermined", "denied", "authorized", "provisional" or "ephemeral".
    Q_PROPERTY(QString status READ statusName NOTIFY statusChanged)

public:
    explicit LeadNotifier(std::shared_ptr<NotificationCenter> center, QObject* parent = nullptr);

    // The app's one instance, over the desktop's notification centre.
    static LeadNotifier& shared();

    NotificationAuthorization status() const { return status_; }
    QString statusName() const;

    // Reads the permission off the main thread; `status` changes when the answer is back.
    Q_INVOKABLE void refreshStatus();
    // Asks for alerts with sound off the main thread, then refreshes `status` whatever the
    // answer, so that a refused or failed request shows as its outcome.
    Q_INVOKABLE void requestAuthorization();
    // Posts one notice when allowed (as last refreshed); returns without waiting for delivery.
    Q_INVOKABLE void notifyNewLeads(int count, const QString& monitorName);

    // "1 new lead on X" / "<n> new leads on X", "<name> just caught someone|people worth replying
    // to.", with a new random id.
    static NotificationRequest request(int count, const std::string& monitorName);

Q_SIGNALS:
    void statusChanged();

private:
    // Notices waiting for the one worker task that posts them, so that they reach the centre in
    // the order they were asked for.
    struct Outbox {
        std::mutex mutex;
        std::deque<NotificationRequest> waiting;
        bool posting = false;
    };

    std::shared_ptr<NotificationCenter> center_;
    std::shared_ptr<Outbox> outbox_ = std::make_shared<Outbox>();
    NotificationAuthorization status_ = NotificationAuthorization::notDetermined;
};

} // namespace quarry
