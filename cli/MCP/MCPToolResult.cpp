/*
 * Rebuilds a finished result as one JSON tree, joining its in-memory text with the middle part
 * kept in a temporary file when there is one.
 */
#include "cli/MCP/MCPToolResult.h"

#include <cstdio>
#include <string>

#include "QuarryCore/JSON/JSONParser.h"

namespace quarry {

boost::json::object MCPToolResult::object() const {
    if (!file) return json::parse(json).as_object();
    std::string text = json;
    // The file position is shared by all holders of the result, so reading must start from the
    // first byte.
    std::rewind(file.get());
    char buffer[65536];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file.get())) > 0;)
        text.append(buffer, n);
    text += after;
    return json::parse(text).as_object();
}

} // namespace quarry
