/*
 * Formats ages, counts and word lists for the listing tables, with "-" standing in for a missing
 * value.
 */
#include "cli/Listings/ListingWords.h"

namespace quarry {

std::string ListingWords::age(const std::optional<Timestamp>& at, Timestamp now) {
    if (!at) return "-";
    const std::int64_t seconds =
        (now.microsecondsSince1970() - at->microsecondsSince1970()) / 1000000;
    // A time ahead of this clock reads as now rather than as a negative age.
    if (seconds < 60) return std::to_string(seconds < 0 ? 0 : seconds) + "s";
    // Division drops the remainder: 3599 seconds reads "59m", 3600 reads "1h".
    if (seconds < 3600) return std::to_string(seconds / 60) + "m";
    if (seconds < 86400) return std::to_string(seconds / 3600) + "h";
    // A year is a flat 365 days, so 364 days reads "364d" and 800 days "2y".
    if (seconds < 365 * 86400) return std::to_string(seconds / 86400) + "d";
    return std::to_string(seconds / (365 * 86400)) + "y";
}

std::string ListingWords::ago(const std::optional<Timestamp>& at, Timestamp now,
                              std::string_view absent) {
    return at ? age(at, now) + " ago" : std::string(absent);
}

std::string ListingWords::count(const std::optional<std::int64_t>& value) {
    return value ? std::to_string(*value) : "-";
}

std::string ListingWords::joined(const std::vector<std::string>& words) {
    if (words.empty()) return "-";
    std::string out;
    // The separator depends on the text so far, not the position: an empty first word adds no
    // leading comma.
    for (const auto& word : words) out += (out.empty() ? "" : ", ") + word;
    return out;
}

} // namespace quarry
