#include "cli/MCP/MCPToolResult.h"

#include "QuarryCore/JSON/JSONParser.h"

namespace quarry {

boost::json::object MCPToolResult::object() const {
    return json::parse(json).as_object();
}

} // namespace quarry
