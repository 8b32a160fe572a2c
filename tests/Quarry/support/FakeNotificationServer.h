/*
 * Lets a test read the notices an app sends over D-Bus and play the user's part in answering them.
 * Construction exports the object and claims the service name; a test should check registered
 * before relying on it. Incoming calls reach handleMessage on the connection's thread, which
 * shares the recorded notices and capabilities with the test's thread under one mutex. Signals
 * leave through emitSignal, whether the test asks for them or a CloseNotification call does.
 */
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QVariantMap>
#include <QtDBus/QDBusArgument>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusVirtualObject>

namespace quarry::testing {

// The desktop's notification server as a test stands it up on a private bus: it owns
// org.freedesktop.Notifications, answers Notify (numbering notices from 1, keeping the number of
// one it replaces), GetServerInformation, GetCapabilities and CloseNotification, records every
// Notify, and emits ActionInvoked and NotificationClosed on request. Messages are answered on
// the bus connection's own thread.
class FakeNotificationServer : public QDBusVirtualObject {
public:
    // One Notify call as received, with id holding the number answered. replacesId is 0 for a new
    // notice.
    struct Notice {
        QString appName;
        std::uint32_t replacesId;
        QString summary;
        QString body;
        QStringList actions;
        QVariantMap hints;
        std::uint32_t id;
        QString appIcon = {};
    };

    static constexpr const char* service = "org.freedesktop.Notifications";
    static constexpr const char* path = "/org/freedesktop/Notifications";

    // The object is exported before the name is claimed, so a client that sees the name finds
    // something to call. A failed step skips those after it and leaves registered false. Qt keeps
    // connections by name across the process, so have one server alive at a time.
    explicit FakeNotificationServer(const QString& address)
        : bus_(QDBusConnection::connectToBus(address, QStringLiteral("fake-notification-server"))) {
        registered = bus_.isConnected() &&
                     bus_.registerVirtualObject(QString::fromLatin1(path), this) &&
                     bus_.registerService(QString::fromLatin1(service));
    }
    // Undoes the constructor in reverse: the name goes before the object. Qt closes the connection
    // once bus_, the last reference held here, is gone too.
    ~FakeNotificationServer() override {
        bus_.unregisterService(QString::fromLatin1(service));
        bus_.unregisterObject(QString::fromLatin1(path));
        QDBusConnection::disconnectFromBus(QStringLiteral("fake-notification-server"));
    }

    // Returns a copy, since the bus thread may append while the test reads.
    std::vector<Notice> notices() {
        const std::lock_guard lock(mutex_);
        return notices_;
    }

    // What GetCapabilities answers from now on ("actions" and "body" until told).
    void advertise(QStringList capabilities) {
        const std::lock_guard lock(mutex_);
        capabilities_ = std::move(capabilities);
    }

    // The user pressed `key` on notice `id`.
    void invoke(std::uint32_t id, const QString& key) {
        emitSignal(QStringLiteral("ActionInvoked"), {uint(id), key});
    }
    // The user dismissed notice `id` (reason 2).
    void dismiss(std::uint32_t id) {
        emitSignal(QStringLiteral("NotificationClosed"), {uint(id), uint(2)});
    }

    QString introspect(const QString&) const override { return {}; }

    // Calls are matched by member name and, where arguments matter, by their count. Returning
    // false makes Qt answer the caller with an error.
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        const auto member = message.member();
        const auto args = message.arguments();
        if (member == QLatin1String("Notify") && args.size() == 8) {
            // The icon is the third argument but the last field, hence args[2] at the end. Hints
            // arrive as a packed D-Bus map, which qdbus_cast unpacks. The eighth argument, the
            // timeout, is not recorded.
            Notice notice{args[0].toString(),
                          args[1].toUInt(),
                          args[3].toString(),
                          args[4].toString(),
                          args[5].toStringList(),
                          qdbus_cast<QVariantMap>(args[6]),
                          0,
                          args[2].toString()};
            {
                const std::lock_guard lock(mutex_);
                // Replacing doesn't move the counter: two new notices get 1 and 2, one replacing 1
                // keeps 1, and the next new one gets 3. The replaced notice stays in the list,
                // which is a history of calls.
                notice.id = notice.replacesId != 0 ? notice.replacesId : ++lastId_;
                notices_.push_back(notice);
            }
            // The notice is recorded before the reply leaves, so a client that has its number can
            // count on notices() holding it. The lock is already released.
            return connection.send(message.createReply(QVariant::fromValue(uint(notice.id))));
        }
        if (member == QLatin1String("GetServerInformation"))
            return connection.send(
                message.createReply({QStringLiteral("Fake"), QStringLiteral("Tests"),
                                     QStringLiteral("1"), QStringLiteral("1.2")}));
        if (member == QLatin1String("GetCapabilities")) {
            QStringList answer;
            {
                const std::lock_guard lock(mutex_);
                answer = capabilities_;
            }
            return connection.send(message.createReply(QVariant(answer)));
        }
        if (member == QLatin1String("CloseNotification") && args.size() == 1) {
            // The empty reply is sent ahead of the NotificationClosed signal.
            connection.send(message.createReply());
            dismiss(args[0].toUInt());
            return true;
        }
        return false;
    }

    bool registered = false;

private:
    // The service string doubles as the interface name here. The signal names no destination, so
    // it is broadcast to clients subscribed to it.
    void emitSignal(const QString& name, const QVariantList& arguments) {
        auto signal = QDBusMessage::createSignal(QString::fromLatin1(path),
                                                 QString::fromLatin1(service), name);
        signal.setArguments(arguments);
        bus_.send(signal);
    }

    QDBusConnection bus_;
    // Guards notices_, lastId_ and capabilities_.
    std::mutex mutex_;
    std::vector<Notice> notices_;
    std::uint32_t lastId_ = 0;
    QStringList capabilities_{QStringLiteral("actions"), QStringLiteral("body")};
};

} // namespace quarry::testing
