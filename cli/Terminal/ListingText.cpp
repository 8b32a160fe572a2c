/*
 * Builds a listing as one growing string, text_, to which the tables, lines, fields and paragraphs
 * append in call order. Cell text is made printable before it is measured, because replacing
 * characters can change its width. clipWidth_ selects between two layouts: without it cells keep
 * their full length, with it rows are cut to fit. The table with columns shares its work with the
 * plain table through a pipe, and on a terminal arranges the columns by their roles first.
 */
#include "cli/Terminal/ListingText.h"

#include <algorithm>
#include <limits>

#include "cli/Terminal/TerminalText.h"

namespace quarry {

namespace {

// Spaces between neighbouring columns. The width sums below count them, so a row stays within the
// terminal.
constexpr std::size_t gap = 2;

} // namespace

// Expects widths to hold an entry for every cell but the row's last, as table measures them. A row
// shorter than the others simply ends early, its own last cell unpadded.
void ListingText::emit(const Row& cells, const std::vector<std::size_t>& widths) {
    std::string out;
    std::size_t used = 0;
    for (std::size_t i = 0; i < cells.size(); ++i) {
        const bool last = i + 1 == cells.size();
        std::string text = TerminalText::printable(cells[i].text);
        // Through a pipe the last cell is never measured: nothing is cut, and measuring
        // non-ASCII text would load the Unicode library for nothing.
        std::size_t cellWidth = !last ? widths[i] : clipWidth_ ? TerminalText::width(text) : 0;
        // Without a clip width a column is as wide as its widest cell, so this cuts nothing.
        if (!last) text = TerminalText::clipped(text, widths[i]);
        if (clipWidth_) {
            if (used >= *clipWidth_) break;
            const std::size_t room = *clipWidth_ - used;
            // With 20 cells and 14 used, room is 6, so a last cell of 10 becomes five characters
            // and an ellipsis. cellWidth is lowered as well, or the padding would be worked out
            // from a column wider than the space left.
            if (cellWidth > room || TerminalText::width(text) > room) {
                text = TerminalText::clipped(text, room);
                cellWidth = TerminalText::width(text);
            }
        }
        // The style is added after cutting, so its escape codes are neither counted as cells nor
        // cut in half.
        const auto start = colour_ ? textStyleStart(cells[i].style) : std::string_view();
        if (last) {
            out += std::string(start) + text + std::string(start.empty() ? "" : textStyleEnd);
        } else {
            const auto shown = TerminalText::width(text);
            out += std::string(start) + text + std::string(start.empty() ? "" : textStyleEnd);
            // A text of 5 in a column of 8 gets 3 spaces plus the gap of 2. Taking the larger
            // value first keeps the unsigned subtraction from wrapping.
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
            // Rows may differ in length, so the list grows with the longest one. The last cell of
            // a row is left out, because nothing is aligned after it.
            if (widths.size() <= i) widths.resize(i + 1, 0);
            const auto w =
                std::min(maxColumn, TerminalText::width(TerminalText::printable(row[i].text)));
            widths[i] = std::max(widths[i], w);
        }
    for (const auto& row : rows) emit(row, widths);
}

// Takes the rows by value because it rewrites cells, with the indent through a pipe or with the
// marks on a terminal.
void ListingText::table(const std::vector<Column>& columns, std::vector<Row> rows,
                        std::size_t maxColumn, std::size_t indent) {
    if (!clipWidth_) {
        for (auto& row : rows)
            if (!row.empty()) row.front().text.insert(0, indent, ' ');
        // Headers and roles play no part here. The indent is already inside the first cell, so it
        // is measured with that column.
        return table(rows, maxColumn);
    }
    // At least 1, so an indent as wide as the terminal cannot wrap the unsigned subtraction.
    const std::size_t total = *clipWidth_ > indent ? *clipWidth_ - indent : 1;
    // One past the last index stands for "no such column"; it must be tested before it is used as
    // an index.
    const std::size_t none = columns.size();
    std::size_t textIndex = none;
    for (std::size_t i = 0; i < columns.size(); ++i)
        if (columns[i].role == Role::text && textIndex == none) textIndex = i;
    // A mark goes before the text in its cell; without a text it keeps a column.
    const auto folded = [&](std::size_t i) {
        return textIndex != none && columns[i].role == Role::mark;
    };
    // A mark "*" before "Hello" gives "* Hello" in the text's own style. An empty mark still adds
    // its space, which keeps the texts aligned with marked ones.
    if (textIndex != none)
        for (auto& row : rows)
            for (std::size_t i = 0; i < row.size() && i < columns.size(); ++i)
                if (folded(i) && textIndex < row.size())
                    row[textIndex].text = row[i].text + " " + row[textIndex].text;
    // The order shown: the keys go after the text when there is one.
    std::vector<std::size_t> all;
    // Columns given as key, mark, text, plain are shown as text, plain, key.
    for (std::size_t i = 0; i < columns.size(); ++i)
        if (!folded(i) && (textIndex == none || columns[i].role != Role::key)) all.push_back(i);
    if (textIndex != none)
        for (std::size_t i = 0; i < columns.size(); ++i)
            if (columns[i].role == Role::key) all.push_back(i);
    std::vector<std::string> headers;
    std::vector<std::size_t> natural(columns.size(), 0);
    for (std::size_t i = 0; i < columns.size(); ++i) {
        headers.emplace_back(columns[i].header);
        natural[i] = TerminalText::width(headers.back());
    }
    for (const auto& row : rows)
        for (std::size_t i = 0; i < row.size() && i < columns.size(); ++i)
            natural[i] =
                std::max(natural[i], TerminalText::width(TerminalText::printable(row[i].text)));
    constexpr std::size_t readable = 9;
    constexpr std::size_t narrowest = 3;
    // The text asks for half of the width, rounded up, or less if it is shorter. Of 80 cells it
    // asks for 40, but a text 25 wide asks for 25.
    std::size_t textWanted = textIndex != none ? std::min(natural[textIndex], (total + 1) / 2) : 0;
    // Without a text the last column takes what width is left, at least a readable width.
    if (textIndex == none && !all.empty() && columns[all.back()].role == Role::plain) {
        textIndex = all.back();
        textWanted = std::min(natural[textIndex], readable);
    }
    for (std::size_t i = 0; i < columns.size(); ++i)
        if (i != textIndex && columns[i].role != Role::key)
            natural[i] = std::min(natural[i], maxColumn);

    std::vector<std::size_t> order;
    std::vector<std::size_t> widths;
    // What the columns beside the text and all the gaps take.
    auto fixed = [&] {
        std::size_t used = 0;
        for (const auto i : order)
            if (i != textIndex) used += widths[i];
        // There is one gap fewer than columns, so an empty order is handled apart from the
        // subtraction.
        return used + (order.empty() ? 0 : (order.size() - 1) * gap);
    };
    // Narrows the widest plain column, one cell at a time, down to `floor`.
    auto narrow = [&](std::size_t floor) {
        // With 80 cells, 40 wanted for the text and plain columns of 30 and 20, two gaps bring the
        // sum to 94. The wider column shrinks to 20 first, then both shrink in turn to 18, where
        // the sum is 80.
        while (fixed() + textWanted > total) {
            std::size_t widest = none;
            for (const auto i : order)
                if (columns[i].role == Role::plain && widths[i] > floor &&
                    (widest == none || widths[i] > widths[widest]))
                    widest = i;
            // No plain column is above the floor any more. The widths stay as narrowed, so a new
            // attempt has to start from natural again.
            if (widest == none) return false;
            --widths[widest];
        }
        return true;
    };
    // The fewest optional columns left out (the rightmost first) for the others to fit at a
    // readable width; when even none fit, every plain column narrows further.
    std::vector<std::size_t> optional;
    for (const auto i : all)
        if (columns[i].optional) optional.push_back(i);
    // Each pass rebuilds the order without the last `dropped` optional columns and resets the
    // widths. The first pass that fits wins, so no more columns are lost than needed.
    for (std::size_t dropped = 0; dropped <= optional.size(); ++dropped) {
        order.clear();
        for (const auto i : all)
            if (std::find(optional.end() - std::ptrdiff_t(dropped), optional.end(), i) ==
                optional.end())
                order.push_back(i);
        widths = natural;
        if (narrow(readable)) break;
        // The last resort may still not fit; emitRow then cuts the row at the terminal's edge.
        if (dropped == optional.size()) narrow(narrowest);
    }
    if (textIndex != none)
        widths[textIndex] = std::min(natural[textIndex], total > fixed() ? total - fixed() : 0);

    // used leaves the indent out, because total has already been reduced by it.
    auto emitRow = [&](const Row& cells, bool header) {
        std::string out(indent, ' ');
        std::size_t used = 0;
        for (std::size_t k = 0; k < order.size(); ++k) {
            const auto i = order[k];
            if (used >= total) break;
            std::string text = header             ? headers[i]
                               : i < cells.size() ? TerminalText::printable(cells[i].text)
                                                  : "";
            text = TerminalText::clipped(text, std::min(widths[i], total - used));
            const auto shown = TerminalText::width(text);
            const auto style = header             ? TextStyle::bold
                               : i < cells.size() ? cells[i].style
                                                  : TextStyle::plain;
            const auto start = colour_ ? textStyleStart(style) : std::string_view();
            out += std::string(start) + text + std::string(start.empty() ? "" : textStyleEnd);
            used += shown;
            if (k + 1 < order.size()) {
                // Padding may run past the edge. The loop then stops at its next turn and the
                // trailing spaces are removed below.
                const std::size_t pad = widths[i] - std::min(widths[i], shown) + gap;
                out.append(pad, ' ');
                used += pad;
            }
        }
        while (out.size() > indent && out.back() == ' ') out.pop_back();
        text_ += out;
        text_ += '\n';
    };
    // On a terminal an empty table prints nothing, not even its header.
    if (rows.empty()) return;
    emitRow({}, true);
    for (const auto& row : rows) emitRow(row, false);
}

// Earlier cells take their width first. Once they fill the terminal, the cells after them are left
// out.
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

// The label has a cell of its own so that it alone is dim. The space belongs to the value, so an
// empty value leaves the line ending at the colon.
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

// Splits before line makes the text printable, which would turn the newlines into spaces. An empty
// text gives one line, and "a\n" gives two, the second without words.
void ListingText::paragraph(std::string_view text, std::size_t indent) {
    std::size_t start = 0;
    while (start <= text.size()) {
        auto end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        line(std::string(indent, ' ') + std::string(text.substr(start, end - start)));
        start = end + 1;
    }
}

// Appends to text_ directly instead of through line, so the clip width does not apply. The split
// must come before printable here as well, or the draft would become a single line.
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
