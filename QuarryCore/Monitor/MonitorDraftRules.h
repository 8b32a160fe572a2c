#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "QuarryCore/Monitor/MonitorDraftBreadth.h"
#include "QuarryCore/Monitor/MonitorFilters.h"
#include "QuarryCore/Monitor/MonitorSchedule.h"

// The local rules of drafting a monitor: the query, name, defaults and clean-up that need no
// model, so that every request still gets a usable monitor.
namespace quarry::MonitorDraftRules {

// The find text (trimmed, as one term), then lang:, the post-type operators, min_faves:,
// min_retweets:, min_replies: (negative values as 0) and "-word" for each excluded word, joined
// by single spaces. Minimum views never appear: X search has no such operator.
std::string deterministicOperators(std::string_view find, const MonitorFilters& filters);

// Words of a find text for the economy short-cut: maximal runs of letters and numbers ("can't"
// is two).
std::size_t wordCount(std::string_view text);

// A sidebar name of up to four words from the find text, stop words dropped, "Pain" added to
// a complaint; "New Monitor" when nothing is left.
std::string name(std::string_view find);

// The exclude words, in order, without those that are words of the find text (maximal runs of
// letters and numbers, in any letter case): excluding a word the find asks for would make the
// query match nothing.
std::vector<std::string> excludeWordsOutsideFind(const std::vector<std::string>& excludeWords,
                                                 std::string_view find);

// The filters of a breadth when the request names none.
MonitorFilters defaultFilters(MonitorDraftBreadth breadth);
// Daily at 07:00 in `timezoneIdentifier`, by the clock.
MonitorSchedule defaultSchedule(std::string timezoneIdentifier);

inline constexpr std::string_view minViewsWarning =
    "Removed min_views because X does not support it; minViews stays a post-fetch filter.";

struct SanitizedOperators {
    std::string operators;
    std::vector<std::string> warnings;
};
// Makes a model's query fit for X: every min_views: term removed (with a warning), white space
// collapsed, and the deterministic query in place of an absent or empty one.
SanitizedOperators sanitizeOperators(const std::optional<std::string>& operators,
                                     const MonitorFilters& filters, std::string_view find);

} // namespace quarry::MonitorDraftRules
