/*
 * Pairs a vector of account rows with an optional cursor string; the defaulted equality compares
 * the rows in order, then the cursor.
 */
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "QuarryCore/JSON/Record.h"
#include "QuarryCore/Lead/LeadAccountListRow.h"

namespace quarry {

// One page of the account list.
struct LeadAccountListResult {
    std::vector<LeadAccountListRow> accounts;
    std::optional<std::string> nextCursor;

    bool operator==(const LeadAccountListResult&) const = default;
};
QY_RECORD(LeadAccountListResult, accounts, nextCursor)

} // namespace quarry
