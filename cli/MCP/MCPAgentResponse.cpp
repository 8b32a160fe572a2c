/*
 * Supplies the parts of an answer's envelope that come from the contract catalogue or an error
 * record, for the success and failure templates to fill in.
 */
#include "cli/MCP/MCPAgentResponse.h"

#include <functional>
#include <map>
#include <string>

namespace quarry::MCPAgentResponse {

std::string sourceVersionId() {
    return "contract:" + std::string(ContractRegistry::contractVersion);
}

bool safeToRetryByDefault(const std::string& tool) {
    // The catalogue is fixed for the life of the process: each profile is read once.
    static const std::map<std::string, bool, std::less<>> flags = [] {
        // Built on the first call and only read afterwards; C++ lets one thread build it while
        // others wait.
        std::map<std::string, bool, std::less<>> out;
        for (const auto& row : ContractRegistry::tools())
            out.emplace(row.name, row.operationProfile().safeToRetryByDefault);
        return out;
    }();
    // An unknown name reads as false, so it never promises a harmless repeat.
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
