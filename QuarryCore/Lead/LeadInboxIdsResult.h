#pragma once

#include <string>
#include <vector>

#include "QuarryCore/JSON/Record.h"
#include "QuarryCore/Lead/LeadInboxAvailableFilters.h"
#include "QuarryCore/Lead/LeadInboxCounts.h"

namespace quarry {

// Every lead a filter lists, by id in its order, with the choices and counters of the whole
// inbox: what a list that builds its rows on demand holds.
struct LeadInboxIdsResult {
    std::vector<std::string> ids;
    LeadInboxAvailableFilters availableFilters;
    LeadInboxCounts counts;

    bool operator==(const LeadInboxIdsResult&) const = default;
};
QY_RECORD(LeadInboxIdsResult, ids, availableFilters, counts)

} // namespace quarry
