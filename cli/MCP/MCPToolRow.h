#pragma once

#include <string_view>

#include <boost/json/object.hpp>

#include "cli/MCP/MCPToolResult.h"

namespace quarry {

struct MCPServer;

// One served agent tool: its name in the catalogue, what answers a call of it, and whether the
// developer replays of an agent's flow may run it.
struct MCPToolRow {
    enum class Replay { no, yes };

    std::string_view name;
    MCPToolResult (*answer)(const MCPServer& server, const boost::json::object& arguments);
    Replay replay = Replay::no;
};

} // namespace quarry
