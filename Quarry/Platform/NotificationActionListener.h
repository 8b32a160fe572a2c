#pragma once

#include <cstdint>
#include <functional>

#include <QtCore/QObject>
#include <QtCore/QString>

#include "QuarryCore/Environment/QuarryEnvironment.h"

namespace quarry {

// Hears the desktop's notification server on the session bus: which action the user took on a
// notice, and which notice went away. The server numbers the notices; the owner maps the numbers
// to its own. Lives on the thread whose event loop delivers the signals (the main thread).
class NotificationActionListener : public QObject {
    Q_OBJECT

public:
    using Invoked = std::function<void(std::uint32_t id, const QString& actionKey)>;
    using Closed = std::function<void(std::uint32_t id)>;

    NotificationActionListener(Invoked invoked, Closed closed, QObject* parent = nullptr);

    // Subscribes to the server's ActionInvoked and NotificationClosed on the session bus the
    // environment announces; false without one.
    bool listen(const QuarryEnvironment& environment);

public Q_SLOTS:
    void actionInvoked(uint id, const QString& actionKey);
    void notificationClosed(uint id, uint reason);

private:
    Invoked invoked_;
    Closed closed_;
};

} // namespace quarry
