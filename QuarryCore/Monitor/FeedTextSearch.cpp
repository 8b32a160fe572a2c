/*
 * Tests whether a caught post contains typed search words, whatever their case. needle() has to
 * prepare the words first, since matches() lowercases only the post's side.
 */
#include "QuarryCore/Monitor/FeedTextSearch.h"

#include "QuarryCore/Text/Text.h"

namespace quarry::FeedTextSearch {

std::optional<std::string> needle(std::string_view typed) {
    std::string words = Text::trimWhitespaceAndNewlines(typed);
    if (words.empty()) return std::nullopt;
    return Text::lowercased(words);
}

bool matches(std::string_view text, std::string_view handle, std::string_view displayName,
             std::string_view needle) {
    if (needle.empty()) return true;
    // One line per field, so that a needle never spans two of them.
    std::string haystack(text);
    // The "@" lets a typed "@ann" find handles that begin with "ann", while "ann" alone matches
    // anywhere.
    haystack += "\n@";
    haystack += handle;
    haystack += '\n';
    haystack += displayName;
    return Text::lowercased(haystack).find(needle) != std::string::npos;
}

bool matches(const CaughtPost& post, std::string_view needle) {
    return matches(post.post.text, post.post.handle, post.post.displayName.value_or(""), needle);
}

} // namespace quarry::FeedTextSearch
