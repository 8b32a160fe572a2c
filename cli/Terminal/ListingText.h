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

    ListingText(std::optional<std::size_t> clipWidth, bool colour)
        : clipWidth_(clipWidth), colour_(colour) {}

    /// Rows in aligned columns two spaces apart; the last column takes what width is left.
    /// On a terminal every column but the last is at most `maxColumn` cells wide.
    void table(const std::vector<Row>& rows, std::size_t maxColumn = 32);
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
