#pragma once

#include <cstdint>
#include <string_view>

// The published limits of the MCP tool list: a yardstick for the tool catalogue, never applied
// at run time.
namespace quarry::MCPGuardrails {

// The most tools the list may hold.
inline constexpr std::int64_t maxMCPTools = 26;
// The largest weight of one tool (ToolSpec::mcpSchemaWeight).
inline constexpr std::int64_t maxToolSchemaChars = 2450;

// The name patterns, as published. The checks below test them with plain code.
inline constexpr std::string_view toolNameRegex = "^[a-z][a-z0-9_]*$";
inline constexpr std::string_view paramNameRegex = "^[a-z][a-zA-Z0-9]*$";

// A lower-case ASCII letter, then lower-case letters, digits and underscores.
bool matchesToolName(std::string_view name);
// A lower-case ASCII letter, then ASCII letters of either case and digits (lower camel case).
bool matchesParamName(std::string_view name);

} // namespace quarry::MCPGuardrails
