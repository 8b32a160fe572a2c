/*
 * Converts between post ids and times by shifting 22 bits, and orders ids as text without parsing
 * them.
 */
#include "QuarryCore/Post/Snowflake.h"

#include <charconv>

#include "QuarryCore/Text/Text.h"

namespace quarry {

std::optional<std::int64_t> Snowflake::timestampMs(std::string_view id) {
    std::string_view digits = id;
    bool negative = false;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    if (digits.empty()) return std::nullopt;
    for (char c : digits)
        if (c < '0' || c > '9') return std::nullopt;
    // Read the magnitude unsigned so that the most negative value fits.
    std::uint64_t magnitude = 0;
    auto r = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
    if (r.ec != std::errc() || r.ptr != digits.data() + digits.size()) return std::nullopt;
    std::int64_t value;
    if (negative) {
        // A negative id may reach magnitude 2^63, one more than a positive one. That single value
        // is mapped to INT64_MIN directly, because it has no positive int64 form to negate.
        if (magnitude > static_cast<std::uint64_t>(INT64_MAX) + 1) return std::nullopt;
        value = magnitude == static_cast<std::uint64_t>(INT64_MAX) + 1
                    ? INT64_MIN
                    : -static_cast<std::int64_t>(magnitude);
    } else {
        if (magnitude > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
        value = static_cast<std::int64_t>(magnitude);
    }
    // The shift drops the low 22 bits, so ids 4194304 to 8388607 all give epochMs + 1.
    return (value >> 22) + epochMs;
}

std::string Snowflake::lowerBoundId(Timestamp moment) {
    std::int64_t us = moment.microsecondsSince1970();
    // Nearest millisecond, halves away from zero.
    std::int64_t ms = us >= 0 ? (us + 500) / 1000 : -((-us + 500) / 1000);
    std::int64_t delta = ms - epochMs;
    // The upper limit is 2^41 - 2, which keeps the shifted result below 2^63. A delta of 1 gives
    // "4194304".
    if (delta < 1 || delta > 2199023255550) return "0";
    return std::to_string(delta << 22);
}

bool Snowflake::isNewer(std::string_view candidate, const std::optional<std::string>& other) {
    if (!other || other->empty()) return true;
    std::size_t a = Text::characterCount(candidate);
    std::size_t b = Text::characterCount(*other);
    // Length decides first because text order alone would put "9" after "10". This matches numeric
    // order only for unsigned digits without leading zeros.
    if (a != b) return a > b;
    return candidate > std::string_view(*other);
}

} // namespace quarry
