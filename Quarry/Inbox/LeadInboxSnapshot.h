#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "QuarryCore/Lead/LeadGetResult.h"
#include "QuarryCore/Lead/LeadInboxIdsResult.h"
#include "QuarryCore/Lead/LeadInboxState.h"

namespace quarry {

// What the lead inbox shows beside its rows, loaded from the store; replaced whole on each load
// except for the detail cache. The rows themselves are built on demand from the listed ids.
struct LeadInboxSnapshot {
    // Without its ids once shown: the rows model keeps them.
    LeadInboxIdsResult list;
    // Lead id to its details, as fetched for the detail pane.
    std::map<std::string, LeadGetResult> details;
    // Monitor id to its name, for every row.
    std::map<std::string, std::string> monitorNames;
    std::vector<std::string> seedLeadTags;
    std::vector<std::string> seedAccountTags;
    std::optional<std::string> error;
    std::string initialQuery;
    LeadInboxState initialState = LeadInboxState::active;
    std::set<std::string> initialSelection;

    // Before the first load: no rows, the seed tags, the active leads. Made once.
    static const LeadInboxSnapshot& empty();

    bool operator==(const LeadInboxSnapshot&) const = default;
};

} // namespace quarry
