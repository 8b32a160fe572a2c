#pragma once

#include <string_view>

#include "QuarryCore/Status/AppVersionInfo.h"

namespace quarry {

// The build of this program: the identifier compiled into it, so that two builds of one
// version are told apart (each takes its own pre-rewrite backups).
struct ProgramBuild {
    static std::string_view identifier();
    // The version records of the command-line program and of its MCP server.
    static AppVersionInfo cliVersion();
    static AppVersionInfo mcpVersion();
};

} // namespace quarry
