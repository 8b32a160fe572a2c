#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/Terminal/TextStyle.h"

namespace quarry {

// The lines a listing prints below its summary: aligned tables and labelled lines of outside
// text, each made printable, cut to the terminal's width when there is one, coloured when
// colour is on.
class ListingText {
public:
    struct Cell {
        std::string text;
        TextStyle style = TextStyle::plain;
    };
    using Row = std::vector<Cell>;

    // What a column holds, for laying it out on a terminal.
    enum class Role {
        plain, // cut to its column's width
        text,  // the post's or lead's own words: at least half of the terminal's width
        key,   // an id a person types again: moved after the text and kept whole
        mark,  // one sign (starred, strong): put before the text in its cell
    };
    struct Column {
        std::string_view header;
        Role role = Role::plain;
        // Left out first when the terminal is too narrow for the text's half.
        bool optional = false;
    };

    ListingText(std::optional<std::size_t> clipWidth, bool colour)
        : clipWidth_(clipWidth), colour_(colour) {}

    /// Rows in aligned columns two spaces apart; the last column takes what width is left.
    /// On a terminal every column but the last is at most `maxColumn` cells wide.
    void table(const std::vector<Row>& rows, std::size_t maxColumn = 32);
    /// Rows under `columns`: through a pipe exactly as `table(rows, maxColumn)`; on a terminal
    /// under a header row, the key after the text, the text given at least half of the width.
    /// Every line starts with `indent` spaces.
    void table(const std::vector<Column>& columns, std::vector<Row> rows,
               std::size_t maxColumn = 32, std::size_t indent = 0);
    /// One line of cells put one after another.
    void line(const Row& cells);
    void line(std::string_view text, TextStyle style = TextStyle::plain);
    /// "  label: value", the label dim.
    void field(std::string_view label, std::string_view value, std::size_t indent = 2);
    /// A paragraph of outside text kept whole: each of its lines on a line of its own.
    void paragraph(std::string_view text, std::size_t indent = 2);
    /// Text a person copies (a draft): every line whole, never cut, made printable.
    void verbatim(std::string_view text);
    void blank() { text_ += '\n'; }

    const std::string& text() const { return text_; }

private:
    void emit(const Row& cells, const std::vector<std::size_t>& widths);

    std::optional<std::size_t> clipWidth_;
    bool colour_;
    std::string text_;
};

} // namespace quarry
