/*
 * Bundles a lead with its account, reply state and star counts, so that one row is enough for the
 * inbox rules and for a line of the CSV export.
 */
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "QuarryCore/Contact/LeadReplySummary.h"
#include "QuarryCore/JSON/Record.h"
#include "QuarryCore/Lead/HarvestedLead.h"
#include "QuarryCore/Lead/LeadAccount.h"

namespace quarry {

// One lead as the inbox shows it.
struct LeadInboxRow {
    HarvestedLead lead;
    LeadAccount account;
    LeadReplySummary reply;
    std::vector<std::string> sourceMonitorNames;
    // A stored flag: it does not change as time passes.
    bool fresh;
    std::int64_t activeStarredCount;
    std::int64_t archivedStarredCount;

    bool operator==(const LeadInboxRow&) const = default;
};
QY_RECORD(LeadInboxRow, lead, account, reply, sourceMonitorNames, fresh, activeStarredCount,
          archivedStarredCount)

} // namespace quarry
