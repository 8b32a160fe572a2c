#pragma once

#include "QuarryCore/JSON/Enum.h"

namespace quarry {

// The state of a per-user LaunchAgent.
QY_ENUM(LaunchAgentStatus, (notInstalled, "notInstalled"), (current, "current"), (stale, "stale"),
        (unknown, "unknown"))

} // namespace quarry
