#pragma once

#include <optional>
#include <string>
#include <vector>

#include "QuarryCore/JSON/Record.h"
#include "QuarryCore/Lead/LeadInboxAvailableFilters.h"
#include "QuarryCore/Lead/LeadInboxCounts.h"
#include "QuarryCore/Lead/LeadInboxRow.h"

namespace quarry {

// One page of the lead inbox, with the choices and counters of the whole inbox.
struct LeadInboxListResult {
    std::vector<LeadInboxRow> leads;
    LeadInboxAvailableFilters availableFilters;
    LeadInboxCounts counts;
    std::optional<std::string> nextCursor;

    bool operator==(const LeadInboxListResult&) const = default;
};
QY_RECORD(LeadInboxListResult, leads, availableFilters, counts, nextCursor)

} // namespace quarry
