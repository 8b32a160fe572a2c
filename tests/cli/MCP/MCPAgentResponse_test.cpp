/*
 * Checks that MCPAgentResponse::toolResult writes the same string as a tool result built as a tree
 * of JSON values and then serialized. One envelope is made per case and handed to both sides. The
 * strings are compared whole, so the order of keys and the choice of escapes count too.
 */
#include "cli/MCP/MCPAgentResponse.h"

#include <string>
#include <vector>

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include "QuarryCore/JSON/CoreJSON.h"
#include "QuarryCore/JSON/JSONParser.h"

namespace quarry::testing {
namespace {
namespace QUARRY_UNIT {

using Envelope = AgentEnvelope<boost::json::value>;

// The tool result as a tree: the text item, the flag, and the envelope's shared JSON text read
// back (left out when it does not read back), serialized.
std::string throughTheTree(const std::string& text, const Envelope& envelope, bool isError) {
    boost::json::object out;
    out["content"] = boost::json::array{{{"type", "text"}, {"text", text}}};
    // A success has no isError key at all, rather than one that is false.
    if (isError) out["isError"] = true;
    try {
        auto value = json::parse(CoreJSON::string(envelope));
        if (value.is_object() || value.is_array()) out["structuredContent"] = std::move(value);
    } catch (const json::DecodeError&) {
    }
    return boost::json::serialize(out);
}

// Wraps an empty array until there are depth levels: 1 gives [] and 3 gives [[[]]], because the
// loop adds depth - 1 wrappers. A depth below 1 still gives [].
boost::json::value nested(int depth) {
    boost::json::value v = boost::json::array{};
    for (int i = 1; i < depth; ++i) v = boost::json::array{v};
    return v;
}

TEST(MCPAgentResponse, ToolResultIsTheTreeOfTheTextAndTheEnvelope) {
    struct Case {
        const char* name;
        std::string text;
        boost::json::value data;
        bool isError;
    };
    const std::vector<Case> cases = {
        {"success", "Monitors: 1; a/b=Designers/live=true", {{"path", "/a/b"}, {"n", 2.0}}, false},
        {"failure", "E: \"quoted\"\n\ttab \x01", {{"why", "no"}}, true},
        {"text that is not UTF-8", "bad \xFF text", {{"ok", true}}, false},
        {"data without a JSON form", "text", {{"bad", "\xFF"}}, false},
        {"data nested deeper than a reader takes", "text",
         nested(static_cast<int>(json::maxParseDepth)), true},
    };
    for (const auto& c : cases) {
        // The data of the last case is already maxParseDepth levels deep; the envelope's own
        // object around it adds one more, which takes the text past what the parser accepts.
        auto envelope = Envelope::make({.ok = !c.isError,
                                        .tool = "monitor_get",
                                        .phase = std::string("read"),
                                        .sourceVersionId = "contract:1",
                                        .data = c.data});
        auto result = MCPAgentResponse::toolResult(c.text, envelope, c.isError);
        EXPECT_EQ(result.json, throughTheTree(c.text, envelope, c.isError)) << c.name;
    }
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry::testing
