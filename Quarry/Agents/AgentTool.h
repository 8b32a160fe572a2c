#pragma once

#include <string>

#include "QuarryCore/Environment/QuarryEnvironment.h"
#include "QuarryCore/JSON/Enum.h"

namespace quarry {

// The AI agents the agents tab offers, in tab order; the raw value is the name shown.
QY_ENUM(AgentTool, (grok, "Grok"), (claudeCode, "Claude Code"), (cursor, "Cursor"),
        (claudeDesktop, "Claude Desktop"), (chatGPT, "ChatGPT"), (codex, "Codex"), (other, "Other"))

// How the connector registers the MCP server with an agent.
enum class AgentConfigFormat { none, json, toml };

// The agent's configuration file as the user sees it, "~" standing for the home folder; empty
// for the agents that are set up by hand. Claude Desktop's follows the environment's
// XDG_CONFIG_HOME.
std::string agentConfigPath(AgentTool tool, const QuarryEnvironment& environment);
AgentConfigFormat agentConfigFormat(AgentTool tool);

} // namespace quarry
