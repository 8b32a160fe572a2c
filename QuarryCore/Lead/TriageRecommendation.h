#pragma once

#include <string>
#include <vector>

#include "QuarryCore/Agent/SuggestedAction.h"
#include "QuarryCore/JSON/Record.h"

namespace quarry {

// One caught post worth replying to, with why and the next two tool calls. Identified by
// `postId`.
struct TriageRecommendation {
    std::string postId;
    // The author's handle as stored on the post.
    std::string handle;
    // The reasons joined by "; ", first letter upper-cased.
    std::string why;
    // Draft a reply, then read the lead.
    std::vector<SuggestedAction> suggestedTools;
    // Rounded to two decimals.
    double score;

    const std::string& id() const { return postId; }
    bool operator==(const TriageRecommendation&) const = default;
};
QY_RECORD(TriageRecommendation, postId, handle, why, suggestedTools, score)

} // namespace quarry
