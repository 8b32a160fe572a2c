#include "cli/MCP/MCPAgentResponse.h"

#include <boost/json/array.hpp>

#include "QuarryCore/JSON/JSONParser.h"

namespace quarry::MCPAgentResponse {

boost::json::object payload(const std::string& text, const std::string& structured, bool isError) {
    boost::json::object out;
    boost::json::array content;
    content.push_back(boost::json::object{{"type", "text"}, {"text", text}});
    out["content"] = std::move(content);
    if (isError) out["isError"] = true;
    try {
        auto value = json::parse(structured);
        if (value.is_object() || value.is_array()) out["structuredContent"] = std::move(value);
    } catch (...) {
        // The structured content is left out; the text still answers.
    }
    return out;
}

std::string sourceVersionId() {
    return "contract:" + std::string(ContractRegistry::contractVersion);
}

bool safeToRetryByDefault(const std::string& tool) {
    auto row = ContractRegistry::tool(tool);
    return row && row->operationProfile().safeToRetryByDefault;
}

AgentCheck blockingCheck(const ErrorEnvelope& error) {
    AgentCheck check;
    check.code = error.code;
    check.status = AgentCheckStatus::failed;
    check.severity = AgentIssueSeverity::blocking;
    check.message = error.message;
    return check;
}

} // namespace quarry::MCPAgentResponse
