/*
 * Carries the answer to one quickstart call as a plain record with no behaviour beyond comparison.
 */
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "QuarryCore/Agent/SuggestedAction.h"
#include "QuarryCore/JSON/Record.h"
#include "QuarryCore/Workflow/AgentTemplateRef.h"

namespace quarry {

// The starter map of one workflow mode (the `context` tool's quickstart).
struct QuarryctlQuickstartResult {
    std::string mode;
    std::string capabilitySummary;
    std::vector<SuggestedAction> starterTools;
    std::vector<AgentTemplateRef> starterTemplates;
    std::vector<std::string> blockedOperations;
    std::int64_t monitorCount;
    SuggestedAction recommendedNext;
    std::vector<std::string> starterProfile;
    // Vectors compare element by element, so the same tools in another order make two results
    // unequal.
    bool operator==(const QuarryctlQuickstartResult&) const = default;
};
// Repeats the struct's fields in order; a field added above must be listed here too.
QY_RECORD(QuarryctlQuickstartResult, mode, capabilitySummary, starterTools, starterTemplates,
          blockedOperations, monitorCount, recommendedNext, starterProfile)

} // namespace quarry
