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
    };

    static std::optional<Glyph> glyph(std::string_view name);
};

} // namespace quarry
