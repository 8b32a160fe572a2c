#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quarry {

// Text laid out in a terminal's cells: how wide it shows, cut to a width on whole characters
// as a person sees them, and made safe to print. Non-ASCII text loads ICU on its first use.
struct TerminalText {
    /// One line of outside text: line breaks and tabs become spaces and every other control
    /// character (which could move the cursor or restyle the terminal) becomes U+FFFD.
    static std::string printable(std::string_view text);

    /// Text written to a terminal as lines: line feeds and tabs stay, every other control
    /// character (escape sequences, carriage returns, bells, C1 controls) becomes U+FFFD and
    /// bytes that are not UTF-8 are replaced, so that outside text can neither move the cursor
    /// nor retitle or clear the terminal.
    static std::string shown(std::string_view text);

    /// The cells `text` takes: two for a wide or emoji character, one for any other.
    static std::size_t width(std::string_view text);

    /// `text` cut to at most `cells` cells on a character boundary, with "…" where it was cut.
    static std::string clipped(std::string_view text, std::size_t cells);

    /// `text` followed by spaces up to `cells` cells.
    static std::string padded(std::string_view text, std::size_t cells);
};

} // namespace quarry
