/*
 * Reduces typed account names and post references to comparable keys, working on a trimmed copy of
 * the text.
 */
#include "QuarryCore/Contact/ContactKeys.h"

#include "QuarryCore/Text/Text.h"

namespace quarry::ContactKeys {

std::string accountKey(std::string_view text) {
    std::string trimmed = Text::trimWhitespaceAndNewlines(text);
    std::string_view rest = trimmed;
    if (!rest.empty() && rest.front() == '@') rest.remove_prefix(1);
    return Text::lowercased(rest);
}

std::string postKey(std::string_view text) {
    std::string trimmed = Text::trimWhitespaceAndNewlines(text);
    constexpr std::string_view marker = "/status/";
    // Only the first marker is tried. When no digit follows it directly, as in "x/status/abc",
    // control falls through and the whole trimmed text becomes the key.
    if (auto at = trimmed.find(marker); at != std::string::npos) {
        std::string digits;
        for (const auto& [c, bytes] :
             Text::codePoints(std::string_view(trimmed).substr(at + marker.size()))) {
            if (!Text::isNumericCodePoint(c)) break;
            digits += bytes;
        }
        if (!digits.empty()) return digits;
    }
    return Text::lowercased(trimmed);
}

} // namespace quarry::ContactKeys
