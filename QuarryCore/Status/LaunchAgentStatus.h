#pragma once

#include "QuarryCore/JSON/Enum.h"

namespace quarry {

// The state of a per-user LaunchAgent; inactive: installed with its program present, but the
// user's systemd manager does not run its timer.
QY_ENUM(LaunchAgentStatus, (notInstalled, "notInstalled"), (current, "current"), (stale, "stale"),
        (unknown, "unknown"), (inactive, "inactive"))

} // namespace quarry
