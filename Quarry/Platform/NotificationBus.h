#pragma once

#include <optional>

#include <QtDBus/QDBusConnection>

#include "QuarryCore/Environment/QuarryEnvironment.h"

namespace quarry {

// Where the desktop's notification server answers on the session bus.
namespace NotificationBus {

inline constexpr const char* service = "org.freedesktop.Notifications";
inline constexpr const char* objectPath = "/org/freedesktop/Notifications";

// Whether the environment announces a session bus, by its address or by the socket in the
// user's runtime folder. Without either, D-Bus is not asked at all: its client would try to
// start a bus of its own.
bool announced(const QuarryEnvironment& environment);

// The session bus the environment announces, connected once per address and kept for the
// process (it may have failed to connect); none when it announces none, and then Qt's D-Bus
// thread is not started either.
std::optional<QDBusConnection> connection(const QuarryEnvironment& environment);

} // namespace NotificationBus

} // namespace quarry
