#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "QuarryCore/Post/CaughtPost.h"

// The words a person types over the feed, matched against a post's text and its author: one
// rule for the store's row reads and for a list held in memory.
namespace quarry::FeedTextSearch {

// The words as they are matched: trimmed and lower-cased; absent when nothing but blanks.
std::optional<std::string> needle(std::string_view typed);
// Whether the text, the author's "@handle" or their display name holds the needle (as `needle`
// gives it), case aside.
bool matches(std::string_view text, std::string_view handle, std::string_view displayName,
             std::string_view needle);
bool matches(const CaughtPost& post, std::string_view needle);

} // namespace quarry::FeedTextSearch
