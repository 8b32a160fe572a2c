/*
 * Escapes text for a URL by one shared byte loop, with a separate set of permitted characters for
 * path segments and for query values. Text is taken as not yet encoded: a "%" is escaped too, so
 * "%20" becomes "%2520".
 */
#include "QuarryCore/Encoding/PercentEncoding.h"

namespace quarry::PercentEncoding {

namespace {

bool isAlphanumeric(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// RFC 3986 pchar without "%".
bool allowedInPathSegment(unsigned char c) {
    if (isAlphanumeric(c)) return true;
    constexpr std::string_view extra = "-._~!$&'()*+,;=:@";
    return extra.find(static_cast<char>(c)) != std::string_view::npos;
}

// Unlike in a path segment, "&", "+" and "=" are missing here and get escaped, while "/" passes
// unchanged.
bool allowedInQueryValue(unsigned char c) {
    if (isAlphanumeric(c)) return true;
    constexpr std::string_view extra = "!$'()*,-./:;@_~";
    return extra.find(static_cast<char>(c)) != std::string_view::npos;
}

template <class Allowed> std::string encoded(std::string_view text, Allowed allowed) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (char ch : text) {
        // The byte must be unsigned, or one above 0x7F could give a negative index into the hex
        // digits. The two UTF-8 bytes of "é" become "%C3%A9".
        const auto c = static_cast<unsigned char>(ch);
        if (allowed(c)) {
            out.push_back(ch);
        } else {
            out.push_back('%');
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 0x0F]);
        }
    }
    return out;
}

} // namespace

std::string pathSegment(std::string_view text) {
    return encoded(text, allowedInPathSegment);
}

std::string queryValue(std::string_view text) {
    return encoded(text, allowedInQueryValue);
}

} // namespace quarry::PercentEncoding
