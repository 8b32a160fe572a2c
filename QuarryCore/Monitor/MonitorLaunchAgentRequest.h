#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "QuarryCore/JSON/Record.h"
#include "QuarryCore/Monitor/MonitorLaunchAgentAction.h"

namespace quarry {

// A request to the monitor-runner agent controller.
struct MonitorLaunchAgentRequest {
    MonitorLaunchAgentAction action;
    std::string label;
    std::int64_t intervalSeconds;
    std::optional<std::string> qryPath;
    std::optional<std::string> quarryHome;
    std::optional<std::string> launchAgentsDirectory;
    std::optional<std::string> logDirectory;
    std::string model;
    bool fresh;
    double staggerSeconds;

    static constexpr std::int64_t minimumIntervalSeconds = 60;

    // Raises an interval below a minute to 60 seconds and a negative or not-a-number stagger to
    // 0. Decoding keeps what was written; the controller raises the interval again when it
    // renders the agent.
    static MonitorLaunchAgentRequest
    make(MonitorLaunchAgentAction action, std::string label, std::int64_t intervalSeconds,
         std::optional<std::string> qryPath, std::optional<std::string> quarryHome,
         std::optional<std::string> launchAgentsDirectory, std::optional<std::string> logDirectory,
         std::string model, bool fresh, double staggerSeconds);

    bool operator==(const MonitorLaunchAgentRequest&) const = default;
};
QY_RECORD(MonitorLaunchAgentRequest, action, label, intervalSeconds, qryPath, quarryHome,
          launchAgentsDirectory, logDirectory, model, fresh, staggerSeconds)

} // namespace quarry
