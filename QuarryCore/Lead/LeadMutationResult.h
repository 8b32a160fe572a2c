#pragma once

#include <optional>
#include <string>
#include <vector>

#include "QuarryCore/Error/ErrorEnvelope.h"
#include "QuarryCore/JSON/Record.h"
#include "QuarryCore/Lead/HarvestedLead.h"
#include "QuarryCore/Lead/LeadAccount.h"

namespace quarry {

// The outcome of archiving, unarchiving or re-tagging leads; a failed save keeps what changed.
struct LeadMutationResult {
    bool success;
    std::vector<HarvestedLead> leads;
    std::vector<LeadAccount> accounts;
    std::vector<std::string> archivedLeadIds;
    std::optional<ErrorEnvelope> error;

    bool operator==(const LeadMutationResult&) const = default;
};
QY_RECORD(LeadMutationResult, success, leads, accounts, archivedLeadIds, error)

} // namespace quarry
