#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "QuarryCore/Lead/HarvestedLead.h"
#include "QuarryCore/Lead/LeadAgeWindow.h"
#include "QuarryCore/Lead/LeadInboxFilter.h"
#include "QuarryCore/Lead/LeadInboxPolicy.h"
#include "QuarryCore/Lead/LeadInboxRow.h"
#include "QuarryCore/Lead/LeadInboxSort.h"

// How the lead inbox judges, searches and orders its rows.
namespace quarry::LeadInboxRules {

// The source post's time, or the star time when the post has none.
Timestamp postTime(const HarvestedLead& lead);

// True when `now` minus the post time is not greater than the window; a future post passes.
bool withinAge(LeadAgeWindow window, Timestamp postTime, Timestamp now);
// True when `now` minus the post time is at most the policy's fresh window.
bool isFresh(Timestamp postTime, Timestamp now, const LeadInboxPolicy& policy);

// The filter's text search, trimmed and lower-cased; none when absent or blank.
std::optional<std::string> searchText(const LeadInboxFilter& filter);
// True when the row's handles, display names and post text (joined by single blanks,
// lower-cased) contain `loweredQuery`.
bool matchesSearch(const LeadInboxRow& row, std::string_view loweredQuery);

// True when the row passes every set field of the filter. The tags arrive already in their
// stored form (none when the filter's tag normalises to nothing); `ignoreState` is set while a
// text search is used.
bool matches(const LeadInboxRow& row, const LeadInboxFilter& filter, bool ignoreState,
             Timestamp now, const std::optional<std::string>& normalizedTag,
             const std::optional<std::string>& normalizedAccountTag);

// True when `a` goes before `b` under `sort`; ties end on the lead id, ascending.
bool before(const LeadInboxRow& a, const LeadInboxRow& b, LeadInboxSort sort);

// The kept rows in list order: by `sort`, and with a text search all active rows first.
std::vector<LeadInboxRow> ordered(std::vector<LeadInboxRow> rows, LeadInboxSort sort,
                                  bool activeFirst);

} // namespace quarry::LeadInboxRules
