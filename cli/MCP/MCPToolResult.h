#pragma once

#include <cstdio>
#include <memory>
#include <string>

#include <boost/json/object.hpp>

namespace quarry {

// A tool call's finished result: the JSON text a reply carries under "result", written once
// and spliced into the reply as it is. A result too long to hold has the middle of its text in
// a temporary file: the text is then `json`, the file's bytes from its start, and `after`.
struct MCPToolResult {
    std::string json;
    std::shared_ptr<std::FILE> file = {};
    std::string after = {};

    // The result as a tree, for callers that read it rather than send it.
    boost::json::object object() const;
};

} // namespace quarry
