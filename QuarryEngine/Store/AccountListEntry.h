#pragma once

#include <cstdint>
#include <optional>

#include "QuarryCore/JSON/Timestamp.h"
#include "QuarryCore/Lead/LeadAccount.h"

namespace quarry {

// What the account list filters and orders one account by: its record holding only its id,
// handle, prior handles, last surfaced time and tags; its lead counts and the latest star time
// of all its leads, archived ones too.
struct AccountListEntry {
    LeadAccount account;
    std::int64_t activeLeads = 0;
    std::int64_t archivedLeads = 0;
    std::optional<Timestamp> latestStarredAt;
};

} // namespace quarry
