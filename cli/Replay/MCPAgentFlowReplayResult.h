#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "QuarryCore/JSON/Record.h"
#include "cli/Replay/MCPAgentFlowDomainResult.h"
#include "cli/Replay/MonitorSetupReplayCheck.h"

namespace quarry {

// The report of one agent-flow replay: its domains, its checks and the verdict.
struct MCPAgentFlowReplayResult {
    std::int64_t schemaVersion;
    std::string root;
    std::int64_t callCount;
    std::vector<MCPAgentFlowDomainResult> domains;
    std::vector<MonitorSetupReplayCheck> checks;
    bool success;

    bool operator==(const MCPAgentFlowReplayResult&) const = default;
};
QY_RECORD(MCPAgentFlowReplayResult, schemaVersion, root, callCount, domains, checks, success)

} // namespace quarry
