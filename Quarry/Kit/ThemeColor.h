#pragma once

#include <string_view>

namespace quarry {

// An sRGB colour with each channel and the opacity from 0 to 1.
struct ThemeColor {
    double red = 0;
    double green = 0;
    double blue = 0;
    double opacity = 1;

    bool operator==(const ThemeColor&) const = default;
};

// The theme's reading of a hex colour: the text is trimmed of everything that is not a letter
// or digit at both ends, a hexadecimal number is read from its start ("0x" allowed, reading
// stops at the first other character, nothing read is 0), and the low 24 bits give red, green
// and blue. A short form is not expanded and longer forms keep their last six digits; the
// opacity is always the one given.
ThemeColor colorFromHex(std::string_view hex, double opacity);

} // namespace quarry
