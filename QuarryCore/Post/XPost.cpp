/*
 * Reads a loosely typed JSON post into an XPost and turns its text fields into numbers on request.
 * Decoding keeps counts as text through flexibleString. parseCount later reads that text:
 * isDecimalNumber settles its form, from_chars converts it, and isTiny tells underflow from
 * overflow. ageHours also parses its field only when called, so an unreadable time gives an absent
 * age, not a failed decode.
 */
#include "QuarryCore/Post/XPost.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include <boost/json.hpp>

#include "QuarryCore/JSON/Codec.h"
#include "QuarryCore/Text/Text.h"

namespace quarry {

namespace {

// 2^63: doubles at or above it (or below -2^63) do not fit a signed 64-bit integer.
constexpr double kInt64Bound = 9223372036854775808.0;

// The upper test is strict because INT64_MAX has no exact double and would round up to 2^63, while
// -2^63 is exact and fits. NaN fails both comparisons.
bool fitsInt64(double d) {
    return d >= -kInt64Bound && d < kInt64Bound;
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// An optional sign, digits, an optional fraction and an optional exponent, filling the whole
// text. Stricter than from_chars/strtod, which take "inf", "nan" and hex forms.
bool isDecimalNumber(std::string_view s) {
    std::size_t i = 0;
    // Advances i past a run of digits and reports whether there was at least one, so ".5", "5."
    // and "1e" are all rejected.
    auto digits = [&] {
        std::size_t start = i;
        while (i < s.size() && isDigit(s[i])) ++i;
        return i > start;
    };
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    if (!digits()) return false;
    if (i < s.size() && s[i] == '.') {
        ++i;
        if (!digits()) return false;
    }
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
        if (!digits()) return false;
    }
    return i == s.size();
}

// For a text that isDecimalNumber accepted: whether its magnitude is below 1 (an underflow
// rather than an overflow when it does not fit a double).
bool isTiny(std::string_view s) {
    std::size_t i = (s.front() == '+' || s.front() == '-') ? 1 : 0;
    // Position of the decimal point relative to the first non-zero digit: "123.4" gives 3 and
    // "0.001" gives -2. Adding the exponent gives the final position, and zero or less means below
    // 1: "0.001e2" is 0.1, and -2 + 2 = 0.
    long long magnitude = 0;
    bool seenNonZero = false;
    for (; i < s.size() && isDigit(s[i]); ++i) {
        if (s[i] != '0') seenNonZero = true;
        if (seenNonZero) ++magnitude;
    }
    if (i < s.size() && s[i] == '.') {
        for (++i; i < s.size() && isDigit(s[i]) && !seenNonZero; ++i) {
            if (s[i] != '0')
                seenNonZero = true;
            else
                --magnitude;
        }
        while (i < s.size() && isDigit(s[i])) ++i;
    }
    if (!seenNonZero) return true;
    long long exponent = 0;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        bool negative = s[i] == '-';
        if (s[i] == '+' || s[i] == '-') ++i;
        // Capped at each step so that a very long exponent cannot overflow.
        for (; i < s.size(); ++i) exponent = std::min(exponent * 10 + (s[i] - '0'), 1000000LL);
        if (negative) exponent = -exponent;
    }
    return magnitude + exponent <= 0;
}

const boost::json::value* member(const boost::json::object& obj, std::string_view key) {
    return obj.if_contains(boost::json::string_view(key.data(), key.size()));
}

std::optional<std::string> lenientString(const boost::json::object& obj, std::string_view key) {
    const auto* v = member(obj, key);
    if (!v || !v->is_string()) return std::nullopt;
    return std::string(v->get_string());
}

} // namespace

std::optional<std::int64_t> XPost::parseCount(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    std::string s = Text::lowercased(Text::trimWhitespace(*text));
    if (s.empty()) return std::nullopt;
    // Commas go wherever they stand, so "3,400" becomes "3400". A text of commas alone ends up
    // empty, hence the second check before back() is called.
    std::erase(s, ',');
    double multiplier = 1;
    if (!s.empty()) {
        switch (s.back()) {
        case 'k':
            multiplier = 1e3;
            break;
        case 'm':
            multiplier = 1e6;
            break;
        case 'b':
            multiplier = 1e9;
            break;
        }
        // A bare "k" leaves an empty text, which isDecimalNumber then rejects.
        if (multiplier != 1) s.pop_back();
    }
    if (!isDecimalNumber(s)) return std::nullopt;
    std::string_view digits = s;
    // from_chars accepts a leading minus but not a plus.
    if (digits.front() == '+') digits.remove_prefix(1);
    double value = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (ec == std::errc::result_out_of_range) {
        // from_chars leaves the value untouched: a tiny number is zero, a huge one no count.
        if (!isTiny(digits)) return std::nullopt;
        // "1e-400" ends here as zero, while "1e400" has already returned absent.
        value = 0;
    } else if (ec != std::errc() || end != digits.data() + digits.size()) {
        return std::nullopt;
    }
    // "1.2k" gives 1200 and "12.5" rounds away from zero to 13. The multiplication can itself
    // overflow to infinity, so the range is checked after it and before the cast.
    double rounded = std::round(value * multiplier);
    if (!std::isfinite(rounded) || !fitsInt64(rounded)) return std::nullopt;
    return static_cast<std::int64_t>(rounded);
}

std::optional<std::string> XPost::flexibleString(const boost::json::value* value) {
    if (!value) return std::nullopt;
    if (value->is_string()) return std::string(value->get_string());
    if (value->is_int64()) return std::to_string(value->get_int64());
    if (value->is_uint64()) {
        // Above the signed range: its whole part does not fit.
        return std::nullopt;
    }
    if (value->is_double()) {
        // 3.9 becomes "3" and -3.9 becomes "-3". The range test must come before the cast, since
        // converting a double that does not fit is undefined behaviour.
        double whole = std::trunc(value->get_double());
        if (!std::isfinite(whole) || !fitsInt64(whole)) return std::nullopt;
        return std::to_string(static_cast<std::int64_t>(whole));
    }
    return std::nullopt;
}

std::optional<double> XPost::ageHours(Timestamp now) const {
    if (!postedAt) return std::nullopt;
    auto posted = Timestamp::parseRFC3339(*postedAt);
    // The form with a fraction is tried only when the first parse fails.
    if (!posted) posted = Timestamp::parseRFC3339AllowingFraction(*postedAt);
    if (!posted) return std::nullopt;
    return now.secondsSince(*posted) / 3600.0;
}

XPost XPost::qyDecodeJSON(const boost::json::value& value, const json::PathFrame* path) {
    const auto* obj = value.if_object();
    // obj is dereferenced below, so fail must not return.
    if (!obj) json::fail(path, std::string("expected an object, found ") + json::kindName(value));
    XPost post;
    post.accountId = lenientString(*obj, "accountId");
    // A missing or non-string handle leaves the field as an empty string, since it is not
    // optional.
    if (auto handle = lenientString(*obj, "handle")) {
        std::erase(*handle, '@');
        post.handle = std::move(*handle);
    }
    post.displayName = lenientString(*obj, "displayName");
    if (const auto* v = member(*obj, "verified"); v && v->is_bool()) post.verified = v->get_bool();
    post.text = lenientString(*obj, "text").value_or("");
    // Both 1200 and "1.2K" are kept as text here. A string such as "many" also survives decoding
    // and becomes absent only in parseCount.
    post.replies = flexibleString(member(*obj, "replies"));
    post.reposts = flexibleString(member(*obj, "reposts"));
    post.likes = flexibleString(member(*obj, "likes"));
    post.views = flexibleString(member(*obj, "views"));
    post.postedAt = lenientString(*obj, "postedAt");
    post.url = lenientString(*obj, "url");
    post.inReplyToStatusId = lenientString(*obj, "inReplyToStatusId");
    post.conversationId = lenientString(*obj, "conversationId");
    post.replyToHandle = lenientString(*obj, "replyToHandle");
    return post;
}

} // namespace quarry
