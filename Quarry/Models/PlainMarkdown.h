#pragma once

#include <string>
#include <string_view>

namespace quarry {

// Messages written for agents and terminals carry a little Markdown (`grok`, **bold**,
// [text](address), "# " headings); a label shows them as plain words: code spans and emphasis
// lose their marks, a link reads "text (address)", a heading loses its hashes. Anything else,
// an unmatched mark included, stays as it is.
std::string plainFromMarkdown(std::string_view text);

} // namespace quarry
