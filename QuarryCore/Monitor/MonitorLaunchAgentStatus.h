#pragma once

#include <cstdint>
#include <map>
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

    bool operator==(const MonitorLaunchAgentStatus&) const = default;
};
QY_RECORD(MonitorLaunchAgentStatus, label, plistPath, installed, startInterval, runAtLoad,
          programArguments, environment, standardOutPath, standardErrorPath)

} // namespace quarry
