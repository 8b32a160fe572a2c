#pragma once

namespace quarry {

// Where the desktop's notification server answers on the session bus.
namespace NotificationBus {

inline constexpr const char* service = "org.freedesktop.Notifications";
inline constexpr const char* objectPath = "/org/freedesktop/Notifications";

// Whether a session bus is announced, by its address or by the socket in the user's runtime
// folder. Without either, D-Bus is not asked at all: its client would try to start a bus of its
// own.
bool announced();

} // namespace NotificationBus

} // namespace quarry
