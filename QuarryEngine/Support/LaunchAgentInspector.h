#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "QuarryCore/Status/LaunchAgentStatus.h"

namespace quarry {

// Reads the service unit of a background runner (or a property list an older build left) and
// judges whether the program it starts is still there. Only reads; the files are written by the
// agents' owners.
struct LaunchAgentInspector {
    // The service units in the user's systemd folder under the home folder.
    static std::string backgroundHuntPlistPath(const std::filesystem::path& home);
    static std::string monitorRunnerPlistPath(const std::filesystem::path& home);

    // The first word of a ".service" unit's ExecStart=, else the first string of
    // "ProgramArguments" in an XML or binary property list; none when the file cannot be read
    // or parsed, or the entry is missing, empty or holds a non-string.
    static std::optional<std::string> programPath(const std::string& plistPath);
    static LaunchAgentStatus status(const std::string& plistPath);
    // An installed agent that starts a program other than `currentExecutable` (compared as
    // text, no normalisation).
    static bool needsRepair(const std::string& plistPath, const std::string& currentExecutable);
};

} // namespace quarry
