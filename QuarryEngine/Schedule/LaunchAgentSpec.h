#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "QuarryCore/Monitor/MonitorLaunchAgentStatus.h"

namespace quarry {

// The monitor-runner agent a request describes; built afresh from every request, never stored.
struct LaunchAgentSpec {
    // Sanitised label; also the base name of the log and unit files.
    std::string label;
    // Seconds between starts, at least 60.
    std::int64_t intervalSeconds = 60;
    // The folder the units are written to: systemd's user unit folder unless a request names
    // another.
    std::filesystem::path launchAgentsDirectory;
    std::filesystem::path logDirectory;
    // The program path first.
    std::vector<std::string> programArguments;
    // QUARRY_HOME when one is set, and the other settings a pass reads (no secret).
    std::map<std::string, std::string> environment;

    // The service unit; it stands where a property list stood, in status and its JSON.
    std::filesystem::path plistPath() const { return launchAgentsDirectory / (label + ".service"); }
    std::filesystem::path timerPath() const { return launchAgentsDirectory / (label + ".timer"); }
    std::filesystem::path standardOutPath() const { return logDirectory / (label + ".out.log"); }
    std::filesystem::path standardErrorPath() const { return logDirectory / (label + ".err.log"); }

    // The status these settings alone give, as when nothing usable is installed.
    MonitorLaunchAgentStatus status(bool installed) const {
        return MonitorLaunchAgentStatus{label,
                                        plistPath().string(),
                                        installed,
                                        intervalSeconds,
                                        true,
                                        programArguments,
                                        environment,
                                        standardOutPath().string(),
                                        standardErrorPath().string()};
    }
};

} // namespace quarry
