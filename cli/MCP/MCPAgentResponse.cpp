#include "cli/MCP/MCPAgentResponse.h"

#include <functional>
#include <map>
#include <string>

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
    // The catalogue is fixed for the life of the process: each profile is read once.
    static const std::map<std::string, bool, std::less<>> flags = [] {
        std::map<std::string, bool, std::less<>> out;
        for (const auto& row : ContractRegistry::tools())
            out.emplace(row.name, row.operationProfile().safeToRetryByDefault);
        return out;
    }();
    auto found = flags.find(tool);
    return found != flags.end() && found->second;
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
