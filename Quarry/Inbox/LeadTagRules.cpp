/*
 * Plain functions over lists of tags: one turns typed text into a tag, one flips a tag in a list,
 * and one filters a list down to the built-in tags.
 */
#include "Quarry/Inbox/LeadTagRules.h"

#include <algorithm>

#include "Quarry/Inbox/LeadInboxDefaults.h"
#include "QuarryCore/Text/Text.h"

namespace quarry {

std::string normalisedCustomTag(std::string_view typed) {
    const auto lowered = Text::lowercased(Text::trimWhitespaceAndNewlines(typed));
    std::string out;
    // Each space or hyphen gives its own hyphen, so "a - b" becomes "a---b". Input with nothing to
    // keep gives an empty string.
    for (const auto& [c, bytes] : Text::codePoints(lowered)) {
        if (c == U' ' || c == U'-')
            out += '-';
        else if (Text::isAlphanumericCodePoint(c))
            out += bytes;
    }
    return out;
}

std::vector<std::string> toggledTag(std::vector<std::string> tags, const std::string& tag) {
    const auto it = std::find(tags.begin(), tags.end(), tag);
    if (it != tags.end())
        tags.erase(it);
    else
        tags.push_back(tag);
    return tags;
}

std::vector<std::string> pinnedAccountTags(const std::vector<std::string>& accountTags) {
    std::vector<std::string> out;
    for (const auto& tag : accountTags)
        if (LeadInboxDefaults::builtInAccountTags().count(tag)) out.push_back(tag);
    return out;
}

} // namespace quarry
