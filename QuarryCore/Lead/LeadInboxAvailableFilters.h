#pragma once

#include <string>
#include <vector>

#include "QuarryCore/JSON/Record.h"

namespace quarry {

// The monitors and tags the inbox can be filtered by, over the whole inbox.
struct LeadInboxAvailableFilters {
    // A monitor id with its name (the id itself when the monitor is gone). Not an identity.
    struct NamedFilter {
        std::string id;
        std::string name;

        bool operator==(const NamedFilter&) const = default;
    };

    std::vector<NamedFilter> sourceMonitors;
    std::vector<std::string> leadTags;
    std::vector<std::string> accountTags;

    bool operator==(const LeadInboxAvailableFilters&) const = default;
};
QY_RECORD(LeadInboxAvailableFilters::NamedFilter, id, name)
QY_RECORD(LeadInboxAvailableFilters, sourceMonitors, leadTags, accountTags)

} // namespace quarry
