#pragma once

#include <optional>
#include <string>

#include "QuarryCore/JSON/Record.h"
#include "QuarryCore/Status/AppClientKind.h"

namespace quarry {

// The running client and its version.
struct AppVersionInfo {
    AppClientKind clientKind;
    std::string version;
    std::optional<std::string> build;
    std::string source;

    // The command-line program and its MCP server: the program version and the given build.
    // Pass the identifier compiled into the program (ProgramBuild in QuarryEngine), so that a
    // new build of the same version takes its own pre-rewrite backups.
    static AppVersionInfo cli(std::optional<std::string> build);
    static AppVersionInfo mcp(std::optional<std::string> build);

    bool operator==(const AppVersionInfo&) const = default;
};
QY_RECORD(AppVersionInfo, clientKind, version, build, source)

} // namespace quarry
