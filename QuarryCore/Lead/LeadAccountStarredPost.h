#pragma once

#include <optional>
#include <string>
#include <vector>

#include "QuarryCore/Contact/LeadReplySummary.h"
#include "QuarryCore/JSON/Record.h"
#include "QuarryCore/Lead/HarvestedLead.h"
#include "QuarryCore/Post/CaughtPost.h"

namespace quarry {

// One lead of an account, with its caught post (when still stored) and reply state.
struct LeadAccountStarredPost {
    HarvestedLead lead;
    std::optional<CaughtPost> caughtPost;
    LeadReplySummary reply;
    std::vector<std::string> sourceMonitorNames;

    bool operator==(const LeadAccountStarredPost&) const = default;
};
QY_RECORD(LeadAccountStarredPost, lead, caughtPost, reply, sourceMonitorNames)

} // namespace quarry
