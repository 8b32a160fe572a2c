/*
 * Works out how many posts a run examined and how many retrieval steps it took, then words both
 * with the item count in one line. Several counters may describe the same work, so the larger one
 * is taken instead of a sum.
 */
#include "QuarryCore/Run/RunEffortSummarizer.h"

#include <algorithm>
#include <charconv>
#include <optional>
#include <string_view>

namespace quarry {

namespace {

// Digits with at most one leading sign, nothing else, within the 64-bit range.
std::optional<std::int64_t> strictInteger(std::string_view text) {
    std::string_view digits = text;
    bool negative = false;
    // std::from_chars accepts a minus but no plus, so the sign is taken off here and only a minus
    // is put back: "+12" is parsed as "12".
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    if (digits.empty() ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    // Parsed with its sign, so that the most negative value still fits.
    std::string signedText = (negative ? "-" : "") + std::string(digits);
    std::int64_t value = 0;
    auto [end, ec] =
        std::from_chars(signedText.data(), signedText.data() + signedText.size(), value);
    if (ec != std::errc() || end != signedText.data() + signedText.size()) return std::nullopt;
    return value;
}

const char* plural(std::int64_t n, const char* one, const char* many) {
    return n == 1 ? one : many;
}

} // namespace

RunEffortSummary RunEffortSummarizer::summarize(const RunResult& result,
                                                const RunReceipts& receipts) {
    std::int64_t examined =
        std::max(static_cast<std::int64_t>(result.search.size()), receipts.sourcesVerified);
    // A readable "postsExamined" replaces the estimate even when it is smaller. With 8 posts and 5
    // verified sources the estimate is 8; "40" makes it 40, while "40 posts" is not a strict
    // integer and leaves 8.
    if (auto it = receipts.extra.find("postsExamined"); it != receipts.extra.end())
        if (auto n = strictInteger(it->second)) examined = *n;
    // Two succeeded legs, one failed leg and 5 tool calls give max(3, 5) = 5 steps.
    std::int64_t steps = std::max(receipts.legsSucceeded + receipts.legsFailed, receipts.toolCalls);
    std::int64_t items = receipts.itemsProduced;
    std::string label = plural(items, "post", "posts");
    std::string text = "examined " + std::to_string(examined) + " " +
                       plural(examined, "post", "posts") + " \u00b7 " + std::to_string(steps) +
                       " retrieval " + plural(steps, "step", "steps") + " \u00b7 " +
                       std::to_string(items) + " " + label;
    return RunEffortSummary{examined,       steps, items, label, receipts.sourcesVerified,
                            std::move(text)};
}

} // namespace quarry
