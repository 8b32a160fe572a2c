/*
 * Decides whether an error speaks of a quota by searching its lower-cased text for a fixed list of
 * fragments. Rewriting an error and testing one both go through the same match, which stops at the
 * first hit.
 */
#include "QuarryCore/Grok/GrokQuotaDetector.h"

#include "QuarryCore/Text/Text.h"

namespace quarry {

namespace {

bool isNumeric(std::string_view s) {
    // A lone "-" becomes empty here and is refused by the next line.
    if (!s.empty() && s.front() == '-') s.remove_prefix(1);
    if (s.empty()) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

bool isWordByte(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

} // namespace

bool GrokQuotaDetector::containsFragment(std::string_view lowerHaystack,
                                         std::string_view fragment) {
    if (fragment.empty()) return false;
    if (!isNumeric(fragment)) return lowerHaystack.find(fragment) != std::string_view::npos;
    // A hit inside a longer token does not end the search: in "1402 402" the first hit follows a
    // '1' and is passed over, and the second one counts. Only ASCII letters and digits extend a
    // token, so "http_402" and "(402)" both match.
    for (auto at = lowerHaystack.find(fragment); at != std::string_view::npos;
         at = lowerHaystack.find(fragment, at + 1)) {
        bool before = at > 0 && isWordByte(lowerHaystack[at - 1]);
        auto endAt = at + fragment.size();
        bool after = endAt < lowerHaystack.size() && isWordByte(lowerHaystack[endAt]);
        if (!before && !after) return true;
    }
    return false;
}

bool GrokQuotaDetector::matchesQuota(std::string_view haystack) {
    auto lower = Text::lowercased(haystack);
    for (auto p : quotaPatterns)
        if (containsFragment(lower, p)) return true;
    return false;
}

ErrorEnvelope GrokQuotaDetector::normalized(const ErrorEnvelope& error,
                                            const std::optional<std::string>& detail) {
    std::string joined;
    // An absent detail becomes a null pointer, and blank parts are dropped so that no stray
    // separators enter the joined text.
    for (const std::string* part : {&error.message, detail ? &*detail : nullptr, &error.code}) {
        if (!part) continue;
        auto t = Text::trimWhitespaceAndNewlines(*part);
        if (t.empty()) continue;
        if (!joined.empty()) joined += ' ';
        joined += t;
    }
    // Without a match the caller gets its own error back unchanged.
    if (!matchesQuota(joined)) return error;
    return ErrorEnvelope::fromCatalog(std::string(normalizedCode), std::string(normalizedMessage));
}

bool GrokQuotaDetector::isQuotaBlocked(const std::optional<ErrorEnvelope>& error) {
    if (!error) return false;
    if (error->code == normalizedCode) return true;
    return matchesQuota(error->code + " " + error->message);
}

} // namespace quarry
