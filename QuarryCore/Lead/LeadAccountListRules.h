#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "QuarryCore/Lead/LeadAccountListFilter.h"
#include "QuarryCore/Lead/LeadAccountListRow.h"
#include "QuarryCore/Lead/LeadAccountSort.h"

// How the account list filters and orders its rows.
namespace quarry::LeadAccountListRules {

// True when the row passes the tag (already in its stored form; none filters nothing), the
// active-lead and the reply filters.
bool matches(const LeadAccountListRow& row, const LeadAccountListFilter& filter,
             const std::optional<std::string>& normalizedTag);

// The latest star time among all leads of a row's account, archived ones included; none when
// the account has no lead.
using LatestStarredAt = std::function<std::optional<Timestamp>(const LeadAccountListRow&)>;

// Orders the rows in place: the three time orders put the newest first, accounts without the
// time last and equal times by account id; `handle` compares lower-cased handles and keeps the
// given order for equal ones.
void order(std::vector<LeadAccountListRow>& rows, LeadAccountSort sort,
           const LatestStarredAt& latestStarredAt);

} // namespace quarry::LeadAccountListRules
