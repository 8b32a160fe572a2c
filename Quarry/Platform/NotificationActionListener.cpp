#include "Quarry/Platform/NotificationActionListener.h"

#include <QtDBus/QDBusConnection>

#include "Quarry/Platform/NotificationBus.h"

namespace quarry {

NotificationActionListener::NotificationActionListener(Invoked invoked, Closed closed,
                                                       QObject* parent)
    : QObject(parent), invoked_(std::move(invoked)), closed_(std::move(closed)) {}

bool NotificationActionListener::listen(const QuarryEnvironment& environment) {
    auto connection = NotificationBus::connection(environment);
    if (!connection || !connection->isConnected()) return false;
    auto& bus = *connection;
    const auto service = QString::fromLatin1(NotificationBus::service);
    const auto path = QString::fromLatin1(NotificationBus::objectPath);
    // Both subscriptions or neither: an action without its close would leak the mapping.
    return bus.connect(service, path, service, QStringLiteral("ActionInvoked"), this,
                       SLOT(actionInvoked(uint, QString))) &&
           bus.connect(service, path, service, QStringLiteral("NotificationClosed"), this,
                       SLOT(notificationClosed(uint, uint)));
}

void NotificationActionListener::actionInvoked(uint id, const QString& actionKey) {
    if (invoked_) invoked_(id, actionKey);
}

void NotificationActionListener::notificationClosed(uint id, uint reason) {
    // Expired, dismissed or closed by the app: the notice is gone all the same.
    (void)reason;
    if (closed_) closed_(id);
}

} // namespace quarry
