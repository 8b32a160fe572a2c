#pragma once

#include <cstdint>
#include <string>

#include "QuarryCore/JSON/Record.h"

namespace quarry {

// One monitor of the agent-flow replay: made from a template, read back and audited.
struct MCPAgentFlowDomainResult {
    std::string id;
    std::string templateId;
    std::string monitorId;
    std::string createText;
    std::string auditFingerprint;
    std::int64_t pipelineBlockingIssues;
    bool envelopePresent;
    bool hostTextContainsId;

    bool operator==(const MCPAgentFlowDomainResult&) const = default;
};
QY_RECORD(MCPAgentFlowDomainResult, id, templateId, monitorId, createText, auditFingerprint,
          pipelineBlockingIssues, envelopePresent, hostTextContainsId)

} // namespace quarry
