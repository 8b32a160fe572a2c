#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "QuarryCore/Environment/QuarryEnvironment.h"

namespace quarry {

// The desktop's own notification settings, where the user decides about the app's notices once
// the permission has been asked for.
namespace NotificationSettings {

// The program and arguments that open them on the desktop named by XDG_CURRENT_DESKTOP (a
// colon-separated list); empty for a desktop this app does not know.
std::vector<std::string> command(std::string_view currentDesktop);
// Starts that program for the environment's desktop, detached; false when the desktop is
// unknown or the program is not installed.
bool open(const QuarryEnvironment& environment);
// What to say when they cannot be opened for the user.
inline constexpr const char* whereToLook =
    "Open your desktop's settings and look under Notifications to allow Quarry.";

} // namespace NotificationSettings

} // namespace quarry
