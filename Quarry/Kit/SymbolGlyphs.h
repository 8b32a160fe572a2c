#pragma once

#include <optional>
#include <string_view>

namespace quarry {

// The views name their symbols by the system symbol names ("chevron.right"); they are drawn
// from the Material Icons font, whose glyph for each name this table gives. A name the table
// does not know draws nothing.
struct SymbolGlyphs {
    static constexpr std::string_view fontFamily = "Material Icons";
    static constexpr std::string_view fontFile =
        "/usr/share/fonts/truetype/material-design-icons-iconfont/MaterialIcons-Regular.ttf";
    struct Glyph {
        char16_t codepoint;
        // The icon font draws its glyphs inside a padded square where the system symbols fill
        // their size, so its font is set this much larger; the thin chevrons need more.
        double sizeScale;
        // A filled shape with its mark cut out of it (check_circle): an outline of the glyph's
        // own colour, the font's stand-in for a bolder weight, would fill the mark in.
        bool cutOut = false;
    };

    static std::optional<Glyph> glyph(std::string_view name);
    // Whether `name` is drawn with the outline that stands in for a bold weight.
    static bool outlined(std::string_view name, bool bold);
};

} // namespace quarry
