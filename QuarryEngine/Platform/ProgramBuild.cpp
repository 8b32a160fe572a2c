#include "QuarryEngine/Platform/ProgramBuild.h"

#include <string>

// Generated at build time; only this file includes it, so a new identifier recompiles nothing
// else.
#include "QuarryEngine/Platform/ProgramBuildId.h"

namespace quarry {

std::string_view ProgramBuild::identifier() {
    return QUARRY_BUILD_ID;
}

AppVersionInfo ProgramBuild::cliVersion() {
    return AppVersionInfo::cli(std::string(identifier()));
}

AppVersionInfo ProgramBuild::mcpVersion() {
    return AppVersionInfo::mcp(std::string(identifier()));
}

} // namespace quarry
