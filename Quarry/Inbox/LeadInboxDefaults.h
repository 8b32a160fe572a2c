#pragma once

#include <set>
#include <string>
#include <vector>

namespace quarry {

// The inbox's one set of tag defaults, which the snapshot, the bulk bar's tag menu and the
// detail pane's suggestions all start from.
struct LeadInboxDefaults {
    // "feature", "pain", "bug", "competitor", "recommendation-ask", "follow-up", "content-idea"
    static const std::vector<std::string>& seedLeadTags();
    // "prospect", "customer", "creator", "partner", "vip", "do-not-pitch"
    static const std::vector<std::string>& seedAccountTags();
    // The account tags the inbox treats as its own: "customer", "do-not-pitch", "vip".
    static const std::set<std::string>& builtInAccountTags();
};

} // namespace quarry
