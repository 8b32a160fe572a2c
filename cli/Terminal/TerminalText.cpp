/*
 * Makes outside text printable and measures, cuts and pads it in terminal cells. printable and
 * shown replace control characters, the first for one-line cells and the second for text that
 * keeps its line breaks. The measuring methods count user-perceived characters, with a short path
 * for ASCII that does not need the Unicode library. That path counts a control character as one
 * cell, so text should be made printable before it is measured.
 */
#include "cli/Terminal/TerminalText.h"

#include "QuarryCore/Text/Text.h"
#include "QuarryCore/Text/UnicodeOnDemand.h"

namespace quarry {

namespace {

constexpr std::string_view ellipsis = "\u2026";

// Includes U+0080 to U+009F, where U+009B can start an escape sequence just as ESC [ does.
bool isControl(char32_t c) {
    return c < 0x20 || c == 0x7F || (c >= 0x80 && c <= 0x9F);
}

// The cells of one user-perceived character.
std::size_t characterWidth(std::string_view character) {
    if (character.size() == 1) return 1;
    const auto points = Text::codePoints(character);
    if (points.empty()) return 0;
    for (const auto& [c, bytes] : points)
        if (c == 0xFE0F) return 2; // the emoji form asked for by its selector
    const auto& icu = unicode::text("Terminal text width");
    // The first code point decides the width, so an "e" followed by a combining accent takes one
    // cell.
    const auto first = static_cast<unicode::UChar32>(points.front().first);
    const auto east = icu.intPropertyValue(first, unicode::eastAsianWidthProperty);
    if (east == unicode::eastAsianWide || east == unicode::eastAsianFullwidth) return 2;
    if (icu.hasBinaryProperty(first, unicode::emojiPresentationProperty)) return 2;
    return 1;
}

} // namespace

std::string TerminalText::printable(std::string_view text) {
    const std::string valid =
        Text::isValidUTF8(text) ? std::string(text) : Text::sanitizedUTF8(text);
    bool plain = true;
    for (unsigned char c : valid)
        if (c < 0x20 || c == 0x7F || c == 0xC2) plain = false; // 0xC2 leads U+0080..U+00BF
    if (plain) return valid;
    std::string out;
    out.reserve(valid.size());
    // "a\tb" becomes "a b", which keeps the cell on one line. ESC becomes U+FFFD, so the rest of
    // its sequence is printed as ordinary characters.
    for (const auto& [c, bytes] : Text::codePoints(valid)) {
        if (c == '\n' || c == '\r' || c == '\t' || c == 0x2028 || c == 0x2029)
            out += ' ';
        else if (isControl(c))
            out += "\uFFFD";
        else
            out += bytes;
    }
    return out;
}

// Newlines and tabs stay, while a carriage return becomes U+FFFD and cannot move the cursor back
// over printed text.
std::string TerminalText::shown(std::string_view text) {
    bool plain = true;
    for (unsigned char c : text)
        if ((c < 0x20 && c != '\n' && c != '\t') || c >= 0x7F) plain = false;
    if (plain) return std::string(text);
    const std::string valid =
        Text::isValidUTF8(text) ? std::string(text) : Text::sanitizedUTF8(text);
    std::string out;
    out.reserve(valid.size());
    for (const auto& [c, bytes] : Text::codePoints(valid)) {
        if (c != '\n' && c != '\t' && isControl(c))
            out += "\uFFFD";
        else
            out += bytes;
    }
    return out;
}

std::size_t TerminalText::width(std::string_view text) {
    if (Text::isASCII(text)) return text.size();
    std::size_t cells = 0;
    for (const auto character : Text::characters(text)) cells += characterWidth(character);
    return cells;
}

// The ellipsis is counted in the limit: "abcdef" cut to 4 cells is "abc" and the ellipsis.
std::string TerminalText::clipped(std::string_view text, std::size_t cells) {
    // No character takes more cells than it has bytes: short text fits without being measured.
    if (text.size() <= cells) return std::string(text);
    if (Text::isASCII(text)) {
        if (text.size() <= cells) return std::string(text);
        if (cells == 0) return "";
        return std::string(text.substr(0, cells - 1)) + std::string(ellipsis);
    }
    const auto characters = Text::characters(text);
    std::size_t total = 0;
    for (const auto character : characters) total += characterWidth(character);
    if (total <= cells) return std::string(text);
    // Must come before cells - 1 below, which would wrap at zero.
    if (cells == 0) return "";
    std::string out;
    std::size_t used = 0;
    for (const auto character : characters) {
        const auto w = characterWidth(character);
        // A wide character is kept whole or dropped. Three two-cell characters cut to 4 leave one
        // and the ellipsis, 3 cells in all.
        if (used + w > cells - 1) break;
        out += character;
        used += w;
    }
    return out + std::string(ellipsis);
}

// Text already wider than the column comes back uncut.
std::string TerminalText::padded(std::string_view text, std::size_t cells) {
    const auto w = width(text);
    std::string out(text);
    if (w < cells) out.append(cells - w, ' ');
    return out;
}

} // namespace quarry
