#pragma once

#include <string>
#include <vector>

#include "QuarryCore/JSON/Record.h"
#include "QuarryCore/Post/CaughtPost.h"

namespace quarry {

// A caught post of an account that is not one of its leads.
struct LeadAccountCaughtPost {
    CaughtPost caughtPost;
    std::vector<std::string> sourceMonitorNames;

    bool operator==(const LeadAccountCaughtPost&) const = default;
};
QY_RECORD(LeadAccountCaughtPost, caughtPost, sourceMonitorNames)

} // namespace quarry
