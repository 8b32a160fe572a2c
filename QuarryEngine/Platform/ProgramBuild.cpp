#include "QuarryEngine/Platform/ProgramBuild.h"

#include <string>

namespace quarry {

std::string_view ProgramBuild::identifier() { return QUARRY_BUILD_ID; }

AppVersionInfo ProgramBuild::cliVersion() { return AppVersionInfo::cli(std::string(identifier())); }

AppVersionInfo ProgramBuild::mcpVersion() { return AppVersionInfo::mcp(std::string(identifier())); }

} // namespace quarry
