#pragma once

#include <optional>
#include <string>

#include "QuarryCore/Error/ErrorEnvelope.h"
#include "QuarryCore/JSON/Record.h"
#include "QuarryCore/Monitor/MonitorLaunchAgentAction.h"
#include "QuarryCore/Monitor/MonitorLaunchAgentStatus.h"

namespace quarry {

// The outcome of one action on the monitor-runner agent.
struct MonitorLaunchAgentResult {
    bool success;
    MonitorLaunchAgentAction action;
    // After the action; on failure, as read before it.
    MonitorLaunchAgentStatus status;
    // The property list the action rendered (render, install, a repair that rewrote it).
    std::optional<std::string> plist;
    std::string message;
    // MONITOR_LAUNCH_AGENT_FAILED on failure.
    std::optional<ErrorEnvelope> error;
    // What was asked of the user's systemd manager and what it said (install, uninstall,
    // repair), or why it could not be asked.
    std::optional<std::string> systemd;

    bool operator==(const MonitorLaunchAgentResult&) const = default;
};
QY_RECORD(MonitorLaunchAgentResult, success, action, status, plist, message, error, systemd)

} // namespace quarry
