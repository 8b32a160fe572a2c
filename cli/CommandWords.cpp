/*
 * Reads a word as a number only when the whole of it is one, giving none otherwise, and writes
 * times in UTC.
 */
#include "cli/CommandWords.h"

#include <charconv>
#include <clocale>
#include <cstdlib>
#include <ctime>
#include <locale.h>

namespace quarry::CommandWords {

std::optional<std::int64_t> wholeNumber(std::string_view text) {
    std::string_view digits = text;
    // from_chars takes a minus sign but no plus sign; "+-5" is no number.
    if (!digits.empty() && digits.front() == '+') {
        digits.remove_prefix(1);
        if (!digits.empty() && digits.front() == '-') return std::nullopt;
    }
    if (digits.empty()) return std::nullopt;
    std::int64_t out = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), out);
    // from_chars stops at the first character it cannot use, so "12x" leaves `end` short;
    // 9223372036854775808 sets a range error instead.
    if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return out;
}

std::optional<std::int64_t> wholeNumber(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    return wholeNumber(std::string_view(*text));
}

std::optional<double> decimalNumber(std::string_view text) {
    if (text.empty()) return std::nullopt;
    const unsigned char first = static_cast<unsigned char>(text.front());
    // strtod_l would skip leading white space, so it is refused beforehand.
    if (first == ' ' || (first >= '\t' && first <= '\r')) return std::nullopt;
    // strtod_l needs a terminating null, which a string_view need not have.
    const std::string copy(text);
    // Made on first use and kept for the life of the process.
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    char* end = nullptr;
    const double out = strtod_l(copy.c_str(), &end, cLocale);
    if (end != copy.c_str() + copy.size()) return std::nullopt;
    return out;
}

std::optional<double> decimalNumber(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    return decimalNumber(std::string_view(*text));
}

std::string dateText(Timestamp at) {
    const std::time_t seconds = static_cast<std::time_t>(at.floorSeconds());
    std::tm parts{};
    gmtime_r(&seconds, &parts);
    char buffer[40];
    // The offset is literal text, true because gmtime_r gives UTC. With a four-digit year the
    // result is 25 characters.
    const std::size_t length =
        std::strftime(buffer, sizeof buffer, "%Y-%m-%d %H:%M:%S +0000", &parts);
    return std::string(buffer, length);
}

} // namespace quarry::CommandWords
