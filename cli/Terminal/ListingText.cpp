#include "cli/Terminal/ListingText.h"

#include <algorithm>
#include <limits>

#include "cli/Terminal/TerminalText.h"

namespace quarry {

namespace {

constexpr std::size_t gap = 2;

} // namespace

void ListingText::emit(const Row& cells, const std::vector<std::size_t>& widths) {
    std::string out;
    std::size_t used = 0;
    for (std::size_t i = 0; i < cells.size(); ++i) {
        const bool last = i + 1 == cells.size();
        std::string text = TerminalText::printable(cells[i].text);
        // Through a pipe the last cell is never measured: nothing is cut, and measuring
        // non-ASCII text would load the Unicode library for nothing.
        std::size_t cellWidth = !last ? widths[i] : clipWidth_ ? TerminalText::width(text) : 0;
        if (!last) text = TerminalText::clipped(text, widths[i]);
        if (clipWidth_) {
            if (used >= *clipWidth_) break;
            const std::size_t room = *clipWidth_ - used;
            if (cellWidth > room || TerminalText::width(text) > room) {
                text = TerminalText::clipped(text, room);
                cellWidth = TerminalText::width(text);
            }
        }
        const auto start = colour_ ? textStyleStart(cells[i].style) : std::string_view();
        if (last) {
            out += std::string(start) + text + std::string(start.empty() ? "" : textStyleEnd);
        } else {
            const auto shown = TerminalText::width(text);
            out += std::string(start) + text + std::string(start.empty() ? "" : textStyleEnd);
            const std::size_t pad = std::max(cellWidth, shown) - shown + gap;
            used += shown;
            if (clipWidth_ && used + pad > *clipWidth_) break;
            out.append(pad, ' ');
            used += pad;
        }
    }
    // Trailing spaces of an empty last cell help nobody.
    while (!out.empty() && out.back() == ' ') out.pop_back();
    text_ += out;
    text_ += '\n';
}

void ListingText::table(const std::vector<Row>& rows, std::size_t maxColumn) {
    // Through a pipe nothing is cut, a long name included.
    if (!clipWidth_) maxColumn = std::numeric_limits<std::size_t>::max();
    std::vector<std::size_t> widths;
    for (const auto& row : rows)
        for (std::size_t i = 0; i + 1 < row.size(); ++i) {
            if (widths.size() <= i) widths.resize(i + 1, 0);
            const auto w =
                std::min(maxColumn, TerminalText::width(TerminalText::printable(row[i].text)));
            widths[i] = std::max(widths[i], w);
        }
    for (const auto& row : rows) emit(row, widths);
}

void ListingText::line(const Row& cells) {
    std::string out;
    std::size_t used = 0;
    for (const auto& cell : cells) {
        std::string text = TerminalText::printable(cell.text);
        // Measured only on a terminal: through a pipe nothing is cut.
        if (clipWidth_) {
            if (used >= *clipWidth_) break;
            text = TerminalText::clipped(text, *clipWidth_ - used);
            used += TerminalText::width(text);
        }
        const auto start = colour_ ? textStyleStart(cell.style) : std::string_view();
        out += std::string(start) + text + std::string(start.empty() ? "" : textStyleEnd);
    }
    text_ += out;
    text_ += '\n';
}

void ListingText::line(std::string_view text, TextStyle style) {
    line(Row{{std::string(text), style}});
}

void ListingText::field(std::string_view label, std::string_view value, std::size_t indent) {
    std::string shown;
    if (!value.empty()) {
        shown += ' ';
        shown += value;
    }
    line(Row{{std::string(indent, ' '), TextStyle::plain},
             {std::string(label) + ":", TextStyle::dim},
             {std::move(shown), TextStyle::plain}});
}

void ListingText::paragraph(std::string_view text, std::size_t indent) {
    std::size_t start = 0;
    while (start <= text.size()) {
        auto end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        line(std::string(indent, ' ') + std::string(text.substr(start, end - start)));
        start = end + 1;
    }
}

void ListingText::verbatim(std::string_view text) {
    std::size_t start = 0;
    while (start <= text.size()) {
        auto end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        text_ += TerminalText::printable(text.substr(start, end - start));
        text_ += '\n';
        start = end + 1;
    }
}

} // namespace quarry
