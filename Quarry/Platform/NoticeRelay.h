#pragma once

#include <chrono>
#include <deque>
#include <map>
#include <optional>
#include <string>

#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtDBus/QDBusAbstractAdaptor>
#include <QtDBus/QDBusConnection>

#include "Quarry/Platform/NotificationCenter.h"

namespace quarry {

class SystemNotificationCenter;

// The notification server tells only the connection that posted a notice which action the user
// took on it, so a notice posted by a process that has ended (the windowless pass) could never
// be opened. Such a process hands its notices to this relay instead: a windowless Quarry that
// the session bus starts by its name from its D-Bus service file, holds the notices on its own
// connection and hands an opened one to the app by the app's name ("open-lead"), which the bus
// starts when it is not running. The relay ends once none of its notices can still be opened, or
// a day after the last one at the latest. Main thread.
class NoticeRelay : public QObject {
    Q_OBJECT

public:
    static constexpr const char* serviceName = noticeRelayService;
    static constexpr const char* objectPath = noticeRelayPath;
    static constexpr const char* interfaceName = noticeRelayInterface;
    // How long the relay stays with nothing left to open, for the next pass's notices.
    static constexpr std::chrono::seconds idleGrace{30};
    // The longest it waits after the last notice it took, for one that is never closed.
    static constexpr std::chrono::hours longestWait{24};

    // What a hand-over came to: `taken` false when no relay answers on the bus (the caller then
    // shows the notice itself); else `failure` says why the relay could not show it.
    struct HandOver {
        bool taken = false;
        std::optional<std::string> failure;
    };
    // Hands `request` to the relay on `bus`, which the bus starts when needed; blocks for at
    // most the time a start takes.
    static HandOver handOver(QDBusConnection bus, const NotificationRequest& request);

    NoticeRelay(SystemNotificationCenter& center, QDBusConnection bus, QObject* parent = nullptr);

    // Serves the interface and takes the name; false when another relay holds it.
    bool registerOn();
    // Shows one notice handed over; the failure's description when it could not.
    QString post(const NotificationRequest& request);
    // Whether the relay has nothing left to do at `now`.
    bool finished(std::chrono::steady_clock::time_point now) const;

private:
    struct Target {
        std::string monitorId;
        std::string leadId;
    };
    void opened(const std::string& requestId, const std::string& actionKey);

    SystemNotificationCenter& center_;
    QDBusConnection bus_;
    std::map<std::string, Target> targets_;
    std::deque<std::string> order_;
    std::chrono::steady_clock::time_point lastActivity_ = std::chrono::steady_clock::now();
};

// The relay's one method as D-Bus calls it (see noticeRelayService).
class NoticeRelayAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.quarry.Quarry.Notices")

public:
    explicit NoticeRelayAdaptor(NoticeRelay* relay);

public Q_SLOTS:
    QString Post(const QString& id, const QString& title, const QString& body,
                 const QStringList& actions, const QString& group, const QString& monitorId,
                 const QString& leadId);

private:
    NoticeRelay* relay_;
};

// The process as the relay: serves the relay on the session bus until it has finished, a signal
// or the loss of the bus ends it. The exit status: 0, or 128 plus the signal.
int runNoticeRelay();

} // namespace quarry
