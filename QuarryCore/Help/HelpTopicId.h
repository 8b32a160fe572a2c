#pragma once

#include <string>
#include <string_view>

namespace quarry {

// The ids of the help topics, in table order. Catalogues point at them as "topic://" + id.
namespace HelpTopicId {
inline constexpr std::string_view setupGrok = "setup_grok";
inline constexpr std::string_view mcpInstall = "mcp_install";
inline constexpr std::string_view xApiFallback = "x_api_fallback";
inline constexpr std::string_view warmGrok = "warm_grok";
inline constexpr std::string_view schemasErrors = "schemas_errors";
inline constexpr std::string_view agentWorkflows = "agent_workflows";
inline constexpr std::string_view leadWorkflows = "lead_workflows";

inline constexpr std::string_view referencePrefix = "topic://";

// The help reference of a topic id: "topic://" followed by the id.
inline std::string reference(std::string_view id) {
    return std::string(referencePrefix) + std::string(id);
}
} // namespace HelpTopicId

} // namespace quarry
