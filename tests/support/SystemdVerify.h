#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "QuarryEngine/Platform/Files.h"
#include "QuarryEngine/Platform/Subprocess.h"

namespace quarry::testing {

inline constexpr const char* systemdAnalyze = "/usr/bin/systemd-analyze";

inline bool systemdAnalyzeInstalled() {
    return Files::isExecutableFile(systemdAnalyze);
}

// What `systemd-analyze --user verify` says against the unit files (an unknown key or a missing
// program counts), or none when they pass. A user manager needs a runtime folder: a private one
// is made under `scratch`. The caller skips when systemd-analyze is not installed.
inline std::optional<std::string> verifyUserUnits(const std::vector<std::filesystem::path>& units,
                                                  const std::filesystem::path& scratch) {
    const auto runtime = scratch / "verify-runtime";
    std::filesystem::create_directories(runtime);
    std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
    Subprocess::Options verify;
    verify.executable = systemdAnalyze;
    verify.arguments = {"--user", "verify", "--man=no"};
    for (const auto& unit : units) verify.arguments.push_back(unit.string());
    verify.environment = Subprocess::currentEnvironment();
    (*verify.environment)["XDG_RUNTIME_DIR"] = runtime.string();
    Subprocess::RunOptions limit;
    limit.timeout = std::chrono::seconds(60);
    const auto checked = Subprocess::run(verify, limit);
    if (checked.succeeded() && checked.standardError.empty()) return std::nullopt;
    return "systemd-analyze: " + checked.standardError + checked.standardOutput;
}

} // namespace quarry::testing
