#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "QuarryCore/JSON/Record.h"

namespace quarry {

// The monitor-runner agent as installed, or as it would be rendered when it is not.
struct MonitorLaunchAgentStatus {
    std::string label;
    std::string plistPath;
    bool installed;
    std::int64_t startInterval;
    bool runAtLoad;
    std::vector<std::string> programArguments;
    std::map<std::string, std::string> environment;
    std::string standardOutPath;
    std::string standardErrorPath;
    // What the user's systemd manager says of the timer, when its units are installed and it
    // answered: `systemctl --user is-enabled` and `is-active` of the timer, and the Result of
    // the service's last run.
    std::optional<std::string> timerEnabled;
    std::optional<std::string> timerActive;
    std::optional<std::string> lastResult;

    bool operator==(const MonitorLaunchAgentStatus&) const = default;
};
QY_RECORD(MonitorLaunchAgentStatus, label, plistPath, installed, startInterval, runAtLoad,
          programArguments, environment, standardOutPath, standardErrorPath, timerEnabled,
          timerActive, lastResult)

} // namespace quarry
