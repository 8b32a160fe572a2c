#pragma once

#include <optional>
#include <vector>

#include "QuarryCore/Agent/FeedPageEnvelope.h"
#include "QuarryCore/Agent/SuggestedAction.h"
#include "QuarryCore/JSON/Record.h"
#include "QuarryCore/Lead/TriageRecommendation.h"
#include "QuarryCore/Lead/TriageSkippedSummary.h"

namespace quarry {

// Ranked reply recommendations across all monitors.
struct LeadTriageResult {
    // Now minus the request's hours; absent without an age limit.
    std::optional<Timestamp> since;
    // Best first.
    std::vector<TriageRecommendation> recommendations;
    TriageSkippedSummary skippedSummary;
    // Triage never sets a cursor.
    FeedPageEnvelope page;
    std::vector<SuggestedAction> suggestedNext;
    bool operator==(const LeadTriageResult&) const = default;
};
QY_RECORD(LeadTriageResult, since, recommendations, skippedSummary, page, suggestedNext)

} // namespace quarry
