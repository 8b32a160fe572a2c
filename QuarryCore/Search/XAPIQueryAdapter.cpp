/*
 * Splits a harvest query at spaces, lifts the id bounds out into fields of the request and rejoins
 * the rest. A separate check spots operators the X API does not take; `adapt` neither runs it nor
 * removes them.
 */
#include "QuarryCore/Search/XAPIQueryAdapter.h"

#include <vector>

#include "QuarryCore/Text/Text.h"

namespace quarry {

namespace {
constexpr std::string_view sinceToken = "since_id:";
constexpr std::string_view maxToken = "max_id:";
} // namespace

XAPIQueryAdapter::Request XAPIQueryAdapter::adapt(std::string_view harvestQuery,
                                                  std::int64_t /*limit*/,
                                                  std::optional<std::string> sinceId,
                                                  std::optional<std::string> untilId) {
    // Only the plain space separates pieces: a tab or line break stays inside its piece.
    std::string kept;
    std::size_t start = 0;
    // The last piece sets `start` to size + 1, which ends the loop: "a b" gives starts 0, 2 and
    // then 4.
    while (start <= harvestQuery.size()) {
        std::size_t end = harvestQuery.find(' ', start);
        if (end == std::string_view::npos) end = harvestQuery.size();
        std::string_view piece = harvestQuery.substr(start, end - start);
        start = end + 1;
        // Runs of spaces yield empty pieces; skipping them leaves single spaces in the result.
        if (piece.empty()) continue;
        if (piece.starts_with(sinceToken)) {
            // Without an argument, "cats since_id:5 since_id:9" gives the query "cats" and the
            // bound "5".
            if (!sinceId) sinceId = std::string(piece.substr(sinceToken.size()));
        } else if (piece.starts_with(maxToken)) {
            if (!untilId) untilId = std::string(piece.substr(maxToken.size()));
        } else {
            if (!kept.empty()) kept += ' ';
            kept += piece;
        }
    }
    return {Text::trimWhitespaceAndNewlines(kept), 10, std::move(sinceId), std::move(untilId)};
}

// Matches anywhere in the text, not just where a piece starts, so "-min_views:10" counts too.
bool XAPIQueryAdapter::hasUnsupportedOperators(std::string_view query) {
    std::string lower = Text::lowercased(query);
    for (auto prefix : unsupportedOperatorPrefixes)
        if (lower.find(prefix) != std::string::npos) return true;
    return false;
}

} // namespace quarry
