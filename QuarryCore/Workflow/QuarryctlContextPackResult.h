#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "QuarryCore/Agent/AgentMonitorSummaryRow.h"
#include "QuarryCore/Agent/SuggestedAction.h"
#include "QuarryCore/JSON/Record.h"
#include "QuarryCore/Workflow/AgentTemplateRef.h"

namespace quarry {

// A picture of local state bounded by fixed caps (the `context` tool's pack).
struct QuarryctlContextPackResult {
    std::string mode;
    // At most 12.
    std::vector<AgentMonitorSummaryRow> monitorRows;
    std::vector<AgentTemplateRef> templates;
    std::int64_t unseenAll;
    // Monitor id to unseen count; at most 8 entries.
    std::map<std::string, std::int64_t> topUnseenMonitors;
    std::vector<SuggestedAction> nextReads;
    bool tokenBounded;
    bool operator==(const QuarryctlContextPackResult&) const = default;
};
QY_RECORD(QuarryctlContextPackResult, mode, monitorRows, templates, unseenAll, topUnseenMonitors,
          nextReads, tokenBounded)

} // namespace quarry
