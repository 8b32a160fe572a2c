/*
 * Strips a small set of Markdown marks from a text, line by line, and keeps its line breaks.
 * plainFromMarkdown cuts the lines and drops heading hashes; inlinePlain then scans each line from
 * left to right, and calls itself for the inside of bold text and link labels. A mark that opens
 * nothing is copied as an ordinary character.
 */
#include "Quarry/Models/PlainMarkdown.h"

namespace quarry {

namespace {

// The run of `mark` closing the one at `from`, on the same line; npos when none does.
std::size_t closing(std::string_view text, std::size_t from, std::string_view mark) {
    const auto end = text.find(mark, from);
    // A closing mark right at `from` would enclose nothing, so it does not count: "****" stays
    // four stars.
    if (end == std::string_view::npos || end == from) return std::string_view::npos;
    const auto newline = text.find('\n', from);
    return newline != std::string_view::npos && newline < end ? std::string_view::npos : end;
}

std::string inlinePlain(std::string_view line) {
    std::string out;
    std::size_t i = 0;
    while (i < line.size()) {
        const char c = line[i];
        if (c == '`') {
            auto ticks = line.find_first_not_of('`', i) - i;
            // When ticks run to the end of the line, the search gives npos and the subtraction a
            // huge number; this cuts it back to the ticks there are, 2 for "a``".
            if (i + ticks > line.size()) ticks = line.size() - i;
            const std::string_view mark = line.substr(i, ticks);
            const auto end = closing(line, i + ticks, mark);
            if (end != std::string_view::npos) {
                auto inner = line.substr(i + ticks, end - i - ticks);
                // A code span's one padding space each side is not its text.
                if (inner.size() >= 2 && inner.front() == ' ' && inner.back() == ' ')
                    inner = inner.substr(1, inner.size() - 2);
                // Copied without recursion, so that stars or brackets inside code survive.
                out += inner;
                i = end + ticks;
                continue;
            }
        } else if ((c == '*' || c == '_') && i + 1 < line.size() && line[i + 1] == c) {
            // Only a doubled mark gets here; a single one is copied below, so snake_case keeps its
            // underscore.
            const std::string_view mark = line.substr(i, 2);
            const auto end = closing(line, i + 2, mark);
            if (end != std::string_view::npos) {
                // Recursion clears marks nested inside: "**a `b`**" gives "a b".
                out += inlinePlain(line.substr(i + 2, end - i - 2));
                i = end + 2;
                continue;
            }
        } else if (c == '[') {
            const auto close = line.find("](", i + 1);
            const auto paren = close == std::string_view::npos ? close : line.find(')', close + 2);
            // Needs a non-empty label: "[docs](a/b)" becomes "docs (a/b)", while "[](a/b)" stays
            // as it is.
            if (paren != std::string_view::npos && close > i + 1) {
                out += inlinePlain(line.substr(i + 1, close - i - 1));
                out += " (";
                out += line.substr(close + 2, paren - close - 2);
                out += ')';
                i = paren + 1;
                continue;
            }
        }
        out += c;
        ++i;
    }
    return out;
}

} // namespace

std::string plainFromMarkdown(std::string_view text) {
    std::string out;
    std::size_t start = 0;
    // With `<=`, a text ending in a line break gets one last empty line, on which the loop breaks;
    // an empty text takes the same way out.
    while (start <= text.size()) {
        const auto newline = text.find('\n', start);
        auto line = text.substr(start, newline == std::string_view::npos ? std::string_view::npos
                                                                         : newline - start);
        const auto hashes = line.find_first_not_of('#');
        // One to six hashes and then a space make a heading; "#tag" and seven hashes stay. A line
        // that is empty or all hashes gives npos and is left alone.
        if (hashes != 0 && hashes != std::string_view::npos && hashes <= 6 && line[hashes] == ' ')
            line.remove_prefix(hashes + 1);
        out += inlinePlain(line);
        if (newline == std::string_view::npos) break;
        out += '\n';
        start = newline + 1;
    }
    return out;
}

} // namespace quarry
