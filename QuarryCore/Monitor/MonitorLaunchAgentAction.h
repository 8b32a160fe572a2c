#pragma once

#include "QuarryCore/JSON/Enum.h"

namespace quarry {

// What the monitor-runner agent controller is asked to do. Rendering is written "print", the
// word the command line takes for it.
QY_ENUM(MonitorLaunchAgentAction, (render, "print"), (status, "status"), (install, "install"),
        (uninstall, "uninstall"), (repair, "repair"))

} // namespace quarry
