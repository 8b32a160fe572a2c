#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "QuarryCore/Lead/HarvestedLead.h"
#include "QuarryCore/Lead/LeadAgeWindow.h"
#include "QuarryCore/Lead/LeadInboxAvailableFilters.h"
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
bool matchesSearch(const HarvestedLead& lead, const LeadAccount& account,
                   std::string_view loweredQuery);

// True when the row passes every set field of the filter. The tags arrive already in their
// stored form (none when the filter's tag normalises to nothing); `ignoreState` is set while a
// text search is used.
bool matches(const LeadInboxRow& row, const LeadInboxFilter& filter, bool ignoreState,
             Timestamp now, const std::optional<std::string>& normalizedTag,
             const std::optional<std::string>& normalizedAccountTag);

// A filter with what every row is checked against worked out once.
struct PreparedFilter {
    const LeadInboxFilter& filter;
    bool ignoreState;
    Timestamp now;
    std::optional<std::string> normalizedTag;
    std::optional<std::string> normalizedAccountTag;
    std::optional<std::string> loweredQuery;
    std::optional<std::string> sourceMonitorId;
};
PreparedFilter prepare(const LeadInboxFilter& filter, bool ignoreState, Timestamp now,
                       const std::optional<std::string>& normalizedTag,
                       const std::optional<std::string>& normalizedAccountTag);
// `matches` over a row's parts.
bool matches(const HarvestedLead& lead, const LeadAccount& account, bool postReplied,
             const PreparedFilter& prepared);

// True when `a` goes before `b` under `sort`; ties end on the lead id, ascending.
bool before(const LeadInboxRow& a, const LeadInboxRow& b, LeadInboxSort sort);
bool before(const HarvestedLead& a, const HarvestedLead& b, LeadInboxSort sort);

// The time the "Newest post" and "Oldest post" orders place a lead at: its post's time, else
// when that post was first caught (`caughtAt`, absent when the store no longer holds it), else
// when it was starred.
Timestamp orderTime(const HarvestedLead& lead, const std::optional<Timestamp>& caughtAt);
// As `before`, with those orders placing each lead at the order time given with it.
bool before(const HarvestedLead& a, Timestamp aOrderTime, const HarvestedLead& b,
            Timestamp bOrderTime, LeadInboxSort sort);

// The monitors (by id, named by the saved monitor or else by the id), the lead tags and the
// account tags of the leads and the accounts shown with them, each in ascending text order.
LeadInboxAvailableFilters
availableFilters(const std::vector<std::pair<const HarvestedLead*, const LeadAccount*>>& leads,
                 const std::map<std::string, std::string>& monitorNames);

// The kept rows in list order: by `sort`, and with a text search all active rows first.
std::vector<LeadInboxRow> ordered(std::vector<LeadInboxRow> rows, LeadInboxSort sort,
                                  bool activeFirst);

} // namespace quarry::LeadInboxRules
