#pragma once

#include <map>
#include <string>
#include <vector>

#include "QuarryCore/Lead/LeadInboxAvailableFilters.h"
#include "QuarryCore/Lead/LeadInboxCounts.h"
#include "QuarryCore/Lead/LeadInboxPolicy.h"
#include "QuarryCore/Lead/LeadInboxRow.h"

// The parts of an inbox answer that describe the whole inbox, whatever the filter.
namespace quarry::LeadInboxSummary {

// The monitors (by id, named by the saved monitor or else by the id), the lead tags and the
// account tags found on the rows, each in ascending text order.
LeadInboxAvailableFilters availableFilters(const std::vector<LeadInboxRow>& rows,
                                           const std::map<std::string, std::string>& monitorNames);
// Active, archived, and among the active rows the replied, unreplied and fresh ones.
LeadInboxCounts counts(const std::vector<LeadInboxRow>& rows, const LeadInboxPolicy& policy,
                       Timestamp now);

} // namespace quarry::LeadInboxSummary
