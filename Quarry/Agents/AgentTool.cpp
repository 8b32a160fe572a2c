#include "Quarry/Agents/AgentTool.h"

namespace quarry {

std::string agentConfigPath(AgentTool tool, const QuarryEnvironment& environment) {
    switch (tool) {
    case AgentTool::grok:
        return "~/.grok/config.toml";
    case AgentTool::claudeCode:
        return "~/.claude.json";
    case AgentTool::cursor:
        return "~/.cursor/mcp.json";
    case AgentTool::claudeDesktop: {
        // Claude Desktop keeps its settings in the XDG configuration folder on Linux; a relative
        // value is ignored, as the XDG rules say.
        const auto config = environment.configHome();
        const std::string base = (config && config->starts_with('/')) ? *config : "~/.config";
        return base + "/Claude/claude_desktop_config.json";
    }
    case AgentTool::codex:
        return "~/.codex/config.toml";
    case AgentTool::chatGPT:
    case AgentTool::other:
        break;
    }
    return {};
}

AgentConfigFormat agentConfigFormat(AgentTool tool) {
    switch (tool) {
    case AgentTool::grok:
    case AgentTool::codex:
        return AgentConfigFormat::toml;
    case AgentTool::claudeCode:
    case AgentTool::cursor:
    case AgentTool::claudeDesktop:
        return AgentConfigFormat::json;
    case AgentTool::chatGPT:
    case AgentTool::other:
        break;
    }
    return AgentConfigFormat::none;
}

} // namespace quarry
