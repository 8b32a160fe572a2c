#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <boost/json.hpp>

#include "QuarryCore/Agent/AgentJSONValue.h"
#include "QuarryCore/Agent/SuggestedAction.h"
#include "QuarryCore/Error/ErrorEnvelope.h"
#include "cli/MCP/MCPAgentResponse.h"
#include "cli/MCP/MCPServer.h"

namespace quarry::MCPToolHelpers {

// A tool argument by name, or none.
inline const boost::json::value* member(const MCPServer::Arguments& arguments,
                                        std::string_view key) {
    return arguments.if_contains(key);
}

// One suggested next tool call of a tool's answer.
inline SuggestedAction step(std::string tool,
                            std::optional<std::map<std::string, AgentJSONValue>> args,
                            std::string reason) {
    SuggestedAction action;
    action.tool = std::move(tool);
    action.args = std::move(args);
    action.reason = std::move(reason);
    return action;
}

// A named handler's refusal of its arguments (or of a record that does not exist): the
// catalogued error, empty data and the one blocking check.
inline MCPToolResult usageRefusal(const std::string& tool, const std::string& message,
                                  const std::string& code = "CLI_USAGE_ERROR") {
    return MCPAgentResponse::failure(tool, ErrorEnvelope::fromCatalog(code, message), true);
}

} // namespace quarry::MCPToolHelpers
