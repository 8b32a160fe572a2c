#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quarry {

// A tag typed by the user as the store is sent it: trimmed, lower-cased, spaces made hyphens,
// then only letters, marks, numbers and hyphens kept ("Design & Dev" gives "design--dev").
std::string normalisedCustomTag(std::string_view typed);

// The lead's tags with `tag` removed (its first occurrence) when present, else appended.
std::vector<std::string> toggledTag(std::vector<std::string> tags, const std::string& tag);

// The built-in account tags among `accountTags`, in order, repeats kept.
std::vector<std::string> pinnedAccountTags(const std::vector<std::string>& accountTags);

} // namespace quarry
