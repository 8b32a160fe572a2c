/*
 * Joins an account with its reply summary and two lead counts; the list rules filter and sort on
 * these, except for the archived count.
 */
#pragma once

#include <cstdint>

#include "QuarryCore/Contact/LeadReplySummary.h"
#include "QuarryCore/JSON/Record.h"
#include "QuarryCore/Lead/LeadAccount.h"

namespace quarry {

struct LeadAccountListRow {
    LeadAccount account;
    LeadReplySummary reply;
    std::int64_t activeLeadCount;
    std::int64_t archivedLeadCount;

    bool operator==(const LeadAccountListRow&) const = default;
};
QY_RECORD(LeadAccountListRow, account, reply, activeLeadCount, archivedLeadCount)

} // namespace quarry
