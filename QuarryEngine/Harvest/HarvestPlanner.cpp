/*
 * Turns a monitor's operators into the ordered list of search calls for one run. plan puts the
 * retries of pending slices first, then a ladder whose first call has no upper id and whose
 * further calls each start one step further back, and removes duplicates last. The mode decides
 * whether a look-back span or the age of a since id bounds the ladder.
 */
#include "QuarryEngine/Harvest/HarvestPlanner.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>

#include "QuarryCore/Post/Snowflake.h"
#include "QuarryCore/Text/Text.h"
#include "QuarryEngine/Grok/GrokHealth.h"

namespace quarry {

namespace {

Timestamp stepsBack(Timestamp now, std::int64_t steps) {
    return now - std::chrono::seconds(steps * HarvestPlanner::step);
}

// How many whole steps fit in `seconds`, bounded by `cap` (never below 0 for the caller's
// comparisons; a huge or infinite span yields the cap).
std::int64_t wholeSteps(double seconds, std::int64_t cap) {
    double steps = std::floor(seconds / static_cast<double>(HarvestPlanner::step));
    // NaN is caught first because it fails the cap comparison and would reach the cast, where it
    // is undefined. Large values must likewise meet the cap before the cast.
    if (std::isnan(steps)) return 0;
    if (steps >= static_cast<double>(cap)) return cap;
    return static_cast<std::int64_t>(steps);
}

std::vector<HarvestCall> windowLadder(std::string_view operators, double lookback, Timestamp now,
                                      std::int64_t limit, std::int64_t r) {
    std::vector<HarvestCall> calls{HarvestCall{std::string(operators), limit, {}, {}}};
    // The head call uses one of the r rungs. A lookback of 2.5 steps gives 2 further calls when r
    // is 3, but 1 when r is 2; a negative span gives none.
    std::int64_t n = r < 2 ? 0 : wholeSteps(lookback, r - 1);
    for (std::int64_t k = 1; k <= n; ++k) {
        if (static_cast<double>(k * HarvestPlanner::step) > lookback) break;
        std::string id = Snowflake::lowerBoundId(stepsBack(now, k));
        calls.push_back(
            HarvestCall{HarvestPlanner::append(operators, "max_id:" + id), limit, id, {}});
    }
    return calls;
}

} // namespace

std::string HarvestPlanner::append(std::string_view base, std::string_view token) {
    std::string trimmed = Text::trimWhitespace(base);
    if (trimmed.empty()) return std::string(token);
    trimmed += ' ';
    trimmed += token;
    return trimmed;
}

std::vector<HarvestCall> HarvestPlanner::incremental(std::string_view operators,
                                                     const std::string& sinceId, Timestamp now,
                                                     std::int64_t limit, std::int64_t maxRungs) {
    std::string headQuery = append(operators, "since_id:" + sinceId);
    std::vector<HarvestCall> calls{HarvestCall{headQuery, limit, {}, sinceId}};
    auto idMs = Snowflake::timestampMs(sinceId);
    // Without a time in the since id the gap is unknown, so the head call stands alone.
    if (!idMs) return calls;
    std::int64_t nowMs = now.microsecondsSince1970() / 1000;
    double gap = static_cast<double>(nowMs - *idMs) / 1000.0;
    // A gap of exactly one step adds no rung, and a since id later than now gives a negative gap
    // that ends here too.
    if (!(gap > static_cast<double>(step))) return calls;
    // For a gap of 3.4 steps and maxRungs 4, n is 3 and the upper bounds lie 1, 2 and 3 steps
    // before now, while the since id stays the same.
    std::int64_t n = maxRungs - 1 < 1 ? 0 : wholeSteps(gap, maxRungs - 1);
    for (std::int64_t i = 1; i <= n; ++i) {
        std::string id = Snowflake::lowerBoundId(stepsBack(now, i));
        calls.push_back(HarvestCall{append(headQuery, "max_id:" + id), limit, id, sinceId});
    }
    return calls;
}

HarvestCall HarvestPlanner::call(const HarvestSlice& slice, std::string_view operators,
                                 std::int64_t limit) {
    std::string q = Text::trimWhitespaceAndNewlines(operators);
    // The since_id token precedes max_id, as in incremental, so a slice and a rung with equal
    // bounds can share a dedupeKey.
    if (!slice.sinceId.empty()) q = append(q, "since_id:" + slice.sinceId);
    if (slice.maxId) q = append(q, "max_id:" + *slice.maxId);
    return HarvestCall{std::move(q), limit, slice.maxId,
                       slice.sinceId.empty() ? std::nullopt
                                             : std::optional<std::string>(slice.sinceId)};
}

std::vector<HarvestCall> HarvestPlanner::dedupeCalls(const std::vector<HarvestCall>& calls) {
    std::vector<HarvestCall> out;
    std::unordered_set<std::string> seen;
    for (const auto& c : calls)
        if (seen.insert(c.dedupeKey()).second) out.push_back(c);
    return out;
}

std::vector<HarvestCall> HarvestPlanner::plan(std::string_view operators, const Mode& mode,
                                              Timestamp now, std::int64_t limit,
                                              std::int64_t maxRungs,
                                              const std::vector<HarvestSlice>& pendingSlices) {
    // The caller can lower the class's ceiling but not raise it.
    std::int64_t r = std::min(maxRungs, HarvestPlanner::maxRungs);
    std::vector<HarvestCall> calls;
    for (const auto& slice : pendingSlices) calls.push_back(call(slice, operators, limit));
    // Either ladder holds at least its head call, even when r is zero or less.
    std::vector<HarvestCall> ladder =
        std::holds_alternative<Window>(mode)
            ? windowLadder(operators, std::get<Window>(mode).lookbackSeconds, now, limit, r)
            : incremental(operators, std::get<Incremental>(mode).sinceId, now, limit,
                          std::max<std::int64_t>(1, r));
    calls.insert(calls.end(), ladder.begin(), ladder.end());
    // The first of equal keys survives, so a ladder call that repeats a slice is the one dropped.
    return dedupeCalls(calls);
}

// Maps the planner's mode to the matching GrokHealth type; only the incremental one carries a
// since id.
std::int64_t HarvestPlanner::rungAllowance(const Mode& mode, Timestamp now,
                                           const GrokCallBudget& policy) {
    if (const auto* incremental = std::get_if<Incremental>(&mode))
        return GrokHealth::effectiveMaxRungs(GrokHealth::Incremental{incremental->sinceId}, now,
                                             policy);
    return GrokHealth::effectiveMaxRungs(GrokHealth::Window{}, now, policy);
}

} // namespace quarry
