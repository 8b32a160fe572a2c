#pragma once

namespace quarry {

// Where the app answers on the session bus as freedesktop applications do: its well-known name
// (which is the desktop entry's id), its object, the interface and the action that opens a lead.
namespace ApplicationBus {

inline constexpr const char* serviceName = "com.quarry.Quarry";
inline constexpr const char* objectPath = "/com/quarry/Quarry";
inline constexpr const char* interfaceName = "org.freedesktop.Application";
inline constexpr const char* openLeadAction = "open-lead";

} // namespace ApplicationBus

} // namespace quarry
