#pragma once

#include <string>

#include <boost/json/object.hpp>

namespace quarry {

// A tool call's finished result: the JSON text a reply carries under "result", written once
// and spliced into the reply as it is.
struct MCPToolResult {
    std::string json;

    // The result as a tree, for callers that read it rather than send it.
    boost::json::object object() const;
};

} // namespace quarry
