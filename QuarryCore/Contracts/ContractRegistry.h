#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <boost/json/object.hpp>

#include "QuarryCore/Contracts/BackendToolDescriptor.h"
#include "QuarryCore/Contracts/DoctorCheckSpec.h"
#include "QuarryCore/Contracts/ToolOperationProfile.h"
#include "QuarryCore/Contracts/ToolSpec.h"
#include "QuarryCore/Error/ErrorSpec.h"
#include "QuarryCore/Version/ContractVersion.h"
#include "QuarryCore/Version/ProjectVersion.h"

namespace quarry::ContractRegistry {

inline constexpr std::string_view contractVersion = ContractVersion::current;
inline constexpr std::string_view binaryVersion = QUARRY_PROJECT_VERSION;

// The error catalogue in catalogue order.
const std::vector<ErrorSpec>& errors();
const std::vector<ErrorSpec>& milestone1Errors();

// The first row whose code equals `code` exactly (no trimming, no case folding).
std::optional<ErrorSpec> error(std::string_view code);

// The tool catalogue, implemented or not, in catalogue order.
const std::vector<ToolSpec>& tools();
const std::vector<ToolSpec>& milestone1Tools();
// The names of the served tools (every row but monitor_launchd).
const std::set<std::string>& implementedToolNames();

// The first row whose name equals `name` exactly, implemented or not.
std::optional<ToolSpec> tool(std::string_view name);

// The served rows, in catalogue order.
std::vector<ToolSpec> implementedTools();

// The answer of `tools/list`: one definition per served row, in the same order.
std::vector<boost::json::object> mcpToolDefinitions();

// Every error code the contract mentions: catalogued ones and those any tool row declares.
std::set<std::string> allDeclaredErrorCodes();

// Every help reference of the tool rows (not of the error rows).
std::set<std::string> allHelpRefs();

// The structural doctor checks, in report order.
const std::vector<DoctorCheckSpec>& doctorChecks();

// Tool name to operation profile; built afresh on each call.
std::map<std::string, ToolOperationProfile> explicitToolOperationProfiles();
// The explicit profile of the tool's name, else the default profile.
ToolOperationProfile operationProfile(const ToolSpec& tool);
std::set<std::string> toolOperationProfileNames();

// One flat descriptor per served tool, in the order of implementedTools().
std::vector<BackendToolDescriptor> backendToolDescriptors();

} // namespace quarry::ContractRegistry
