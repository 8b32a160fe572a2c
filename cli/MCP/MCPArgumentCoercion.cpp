// The acceptance rules of tool arguments: agents send numbers as text, booleans as words or
// numbers and lists as comma-separated text.
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <limits>

#include <locale.h>

#include "QuarryCore/JSON/Enum.h"
#include "QuarryCore/Text/Text.h"
#include "cli/MCP/MCPServer.h"

namespace quarry {
using namespace Text;

namespace {

// A double without a fraction reads as an integral number, as the host most likely meant it.
bool isIntegral(const boost::json::value& v) {
    // A uint64 above the int64 range counts as integral too; truncated clamps it.
    if (v.is_int64() || v.is_uint64()) return true;
    if (!v.is_double()) return false;
    double d = v.get_double();
    // The bound lies just under 2^63, about 9.22e18, so a double that passes can be cast to int64
    // without overflow. 1e19 is whole but fails here, and scalarText then writes it as a double.
    return std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 9.2e18;
}

// The value must be a number, since whatever is not one of the two integer kinds is read as a
// double. Out-of-range values clamp to the nearest end instead of failing: 2.9 gives 2, -2.9 gives
// -2 and 1e19 gives the int64 maximum.
std::int64_t truncated(const boost::json::value& v) {
    if (v.is_int64()) return v.get_int64();
    if (v.is_uint64())
        return v.get_uint64() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
                   ? std::numeric_limits<std::int64_t>::max()
                   : static_cast<std::int64_t>(v.get_uint64());
    double d = std::trunc(v.get_double());
    // Written as a negated comparison so that NaN, which compares false with everything, also ends
    // here and never reaches the cast.
    if (!(d > -9.2e18)) return std::numeric_limits<std::int64_t>::min();
    if (!(d < 9.2e18)) return std::numeric_limits<std::int64_t>::max();
    return static_cast<std::int64_t>(d);
}

// The text of a number or a boolean; absent for other kinds.
std::optional<std::string> scalarText(const boost::json::value& v) {
    // Booleans become digits, not words, so a text argument sent as true reads as "1".
    if (v.is_bool()) return std::string(v.get_bool() ? "1" : "0");
    if (v.is_int64()) return std::to_string(v.get_int64());
    if (v.is_uint64()) return std::to_string(v.get_uint64());
    if (v.is_double()) {
        // Whole doubles are written as integers because to_chars picks the shortest form: 1e15
        // would come out as "1e+15" instead of "1000000000000000".
        if (isIntegral(v)) return std::to_string(truncated(v));
        char buf[64];
        auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v.get_double());
        if (ec != std::errc()) return std::nullopt;
        return std::string(buf, end);
    }
    return std::nullopt;
}

bool isCBlank(char c) {
    return c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r' || c == ' ';
}

} // namespace

// JSON null, arrays and objects give no text, the same as a missing key.
std::optional<std::string> MCPServer::stringValue(const boost::json::value* value) {
    if (!value) return std::nullopt;
    if (value->is_string()) return std::string(value->get_string());
    return scalarText(*value);
}

std::optional<bool> MCPServer::boolValue(const boost::json::value* value) {
    if (!value) return std::nullopt;
    if (value->is_bool()) return value->get_bool();
    if (value->is_number()) {
        // A double is compared without truncating, so 0.5 is true; going through truncated would
        // make it 0 and false.
        if (value->is_double()) return value->get_double() != 0.0;
        return truncated(*value) != 0;
    }
    if (value->is_string()) {
        // Text always yields an answer: a word other than these three, "on" included, is false and
        // not absent, so a caller's default does not apply to it.
        std::string word = lowercased(value->get_string());
        return word == "true" || word == "yes" || word == "1";
    }
    return std::nullopt;
}

std::optional<std::int64_t> MCPServer::intValue(const boost::json::value* value) {
    if (!value) return std::nullopt;
    if (value->is_bool()) return value->get_bool() ? 1 : 0;
    if (value->is_number()) return truncated(*value);
    if (!value->is_string()) return std::nullopt;
    std::string_view text = value->get_string();
    std::string_view digits = text;
    // One sign is set aside for the digit check. "+-5" leaves "-5", whose minus then fails as a
    // non-digit.
    if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) digits.remove_prefix(1);
    if (digits.empty()) return std::nullopt;
    // Text is held to a stricter rule than numbers: "1.5", "1e3" and " 7" are absent, while the
    // number 1.5 truncates to 1.
    for (char c : digits)
        if (c < '0' || c > '9') return std::nullopt;
    // from_chars takes no plus sign.
    std::string_view parse = text[0] == '+' ? digits : text;
    std::int64_t out = 0;
    // Digits beyond int64 make the value absent, where a JSON number of that size would clamp.
    auto [end, ec] = std::from_chars(parse.data(), parse.data() + parse.size(), out);
    if (ec != std::errc() || end != parse.data() + parse.size()) return std::nullopt;
    return out;
}

std::optional<double> MCPServer::doubleValue(const boost::json::value* value) {
    if (!value) return std::nullopt;
    if (value->is_bool()) return value->get_bool() ? 1.0 : 0.0;
    if (value->is_int64()) return static_cast<double>(value->get_int64());
    if (value->is_uint64()) return static_cast<double>(value->get_uint64());
    if (value->is_double()) return value->get_double();
    if (!value->is_string()) return std::nullopt;
    std::string text(value->get_string());
    // strtod skips leading blanks by itself, so they are refused here; a trailing blank is caught
    // by the end check below.
    if (text.empty() || isCBlank(text[0])) return std::nullopt;
    // The C locale whatever the process's own, so that "0.25" never depends on the user's.
    static locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    char* end = nullptr;
    double out = strtod_l(text.c_str(), &end, cLocale);
    // The whole text must be consumed, so "5s" is absent. Words that strtod knows, such as "nan"
    // and "inf", do pass, and callers that need a finite number have to test for it.
    if (end != text.c_str() + text.size()) return std::nullopt;
    return out;
}

std::optional<std::vector<std::string>> MCPServer::stringArray(const boost::json::value* value) {
    if (!value) return std::nullopt;
    if (value->is_array()) {
        std::vector<std::string> out;
        for (const auto& item : value->get_array()) {
            // Nulls, nested arrays and objects are dropped from the list without failing it. An
            // array therefore always gives a list, possibly an empty one.
            if (item.is_string())
                out.emplace_back(item.get_string());
            else if (auto text = scalarText(item))
                out.push_back(*text);
        }
        return out;
    }
    auto text = stringValue(value);
    if (!text) return std::nullopt;
    std::vector<std::string> out;
    std::size_t start = 0;
    // start may equal the size after a trailing comma, where substr still gives an empty piece.
    // For "a, b,," start goes 0, 2, 5, 6 and the result is "a" and "b".
    while (start <= text->size()) {
        auto comma = text->find(',', start);
        auto piece = trimWhitespaceAndNewlines(std::string_view(*text).substr(
            start, comma == std::string::npos ? std::string::npos : comma - start));
        if (!piece.empty()) out.push_back(std::move(piece));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    // Text with nothing between its commas is absent, unlike an empty array, which is an empty
    // list.
    if (out.empty()) return std::nullopt;
    return out;
}

std::optional<MonitorEmailDelivery> MCPServer::emailDeliveryValue(const boost::json::value* value) {
    if (!value) return std::nullopt;
    std::optional<std::string> text;
    if (value->is_string())
        text = std::string(value->get_string());
    else
        text = scalarText(*value);
    if (!text) return std::nullopt;
    return enumFromRaw<MonitorEmailDelivery>(lowercased(*text));
}

} // namespace quarry
