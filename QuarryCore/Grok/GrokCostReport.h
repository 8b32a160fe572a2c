#pragma once

#include "QuarryCore/Grok/GrokCallBudgetSummary.h"
#include "QuarryCore/Grok/GrokCostEstimate.h"
#include "QuarryCore/Grok/GrokHealthSnapshot.h"
#include "QuarryCore/JSON/Record.h"

namespace quarry {

// Today's Grok health, the cost estimate, economy mode and the limits in force, in one document.
struct GrokCostReport {
    GrokHealthSnapshot snapshot;
    GrokCostEstimate estimate;
    bool economyMode = false;
    GrokCallBudgetSummary effectivePolicy;

    bool operator==(const GrokCostReport&) const = default;
};
QY_RECORD(GrokCostReport, snapshot, estimate, economyMode, effectivePolicy)

} // namespace quarry
