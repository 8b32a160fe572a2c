#include "QuarryCore/JSON/JSONExtract.h"

#include "QuarryCore/Text/Text.h"

namespace quarry {

namespace {

// The scan over `count` characters of `text`: `is(i, c)` tells whether the `i`th is the one
// character `c`, `slice(i)` gives its bytes.
template <class Is, class Slice>
std::optional<std::string> firstBalanced(std::size_t count, Is is, Slice slice) {
    std::size_t start = 0;
    while (start < count && !is(start, '{') && !is(start, '[')) ++start;
    if (start == count) return std::nullopt;
    const char opener = is(start, '{') ? '{' : '[';
    const char closer = opener == '{' ? '}' : ']';

    bool inString = false;
    bool escaped = false;
    int depth = 0;
    for (std::size_t i = start; i < count; ++i) {
        if (inString) {
            if (escaped)
                escaped = false;
            else if (is(i, '\\'))
                escaped = true;
            else if (is(i, '"'))
                inString = false;
        } else if (is(i, '"')) {
            inString = true;
        } else if (is(i, opener)) {
            ++depth;
        } else if (is(i, closer)) {
            if (--depth == 0) {
                const std::string_view first = slice(start), last = slice(i);
                return std::string(first.data(), last.data() + last.size());
            }
        }
    }
    return std::nullopt;
}

} // namespace

std::optional<std::string> JSONExtract::firstJSON(std::string_view text) {
    if (text.empty()) return std::nullopt;
    // In ASCII every character is one byte but CR LF, and neither of those is a bracket, a
    // quote or a backslash: the bytes give the same answer without listing the characters.
    if (Text::isASCII(text))
        return firstBalanced(
            text.size(), [text](std::size_t i, char c) { return text[i] == c; },
            [text](std::size_t i) { return text.substr(i, 1); });
    const auto chars = Text::characters(text);
    return firstBalanced(
        chars.size(),
        [&chars](std::size_t i, char c) { return chars[i].size() == 1 && chars[i][0] == c; },
        [&chars](std::size_t i) { return chars[i]; });
}

} // namespace quarry
