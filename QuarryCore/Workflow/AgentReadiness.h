#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "QuarryCore/Contracts/MCPHelloJSON.h"
#include "QuarryCore/Help/HelpRoutingLaw.h"
#include "QuarryCore/Setup/ToolProbeRecord.h"

namespace quarry {

// The local facts the hello document is judged from.
struct AgentReadinessInput {
    std::optional<ToolProbeRecord> grokProbe;
    std::int64_t monitorCount = 0;
    bool storageWritable = false;
    // Whether Grok's sign-in state was really probed for this evaluation.
    bool authWasProbed = false;
    bool xApiKeyVerified = false;
    // "disabled", "fallback" or "always".
    std::string xApiMode;
    bool operator==(const AgentReadinessInput&) const = default;
};

// Turns local facts into the hello document. Pure: probes nothing and never fails.
namespace AgentReadiness {

inline constexpr std::string_view routingLaw = helpRoutingLaw;

const std::vector<DecisionTreeEntry>& decisionTree();

MCPHelloJSON evaluate(const AgentReadinessInput& input);

// The tools grouped by workflow: six fixed groups, then "other" when anything is left.
std::vector<ToolGroupRef> groupedToolRefs(const std::vector<ToolRef>& tools);

} // namespace AgentReadiness

} // namespace quarry
