#pragma once

#include "Quarry/Kit/ThemeColor.h"

namespace quarry {

// The app's one dark look: the palette, built once from its hex texts, and the grey and text
// tokens, each the very value of the palette entry with the same text.
struct ThemePalette {
    // Palette entries.
    ThemeColor black, hex0A0A0B, hex101114, hex16181C, hex202327, hex26292E, hex2F3336, hex3A3F44,
        hexE7E9EA, hex8B98A5, hex71767B, hex565A5F;
    ThemeColor slate, white, accent, accentSoft, accentRing, success, successSoft, live, danger,
        dangerSoft, warn, warnSoft;
    // The platform's standard white at 0.06, not a palette entry.
    ThemeColor hairline;

    // Aliases.
    const ThemeColor& canvas() const { return black; }
    const ThemeColor& background() const { return hex0A0A0B; }
    const ThemeColor& surface() const { return hex101114; }
    const ThemeColor& surfaceRaised() const { return hex16181C; }
    const ThemeColor& surfaceHover() const { return hex202327; }
    const ThemeColor& surfacePressed() const { return hex26292E; }
    const ThemeColor& border() const { return hex2F3336; }
    const ThemeColor& borderStrong() const { return hex3A3F44; }
    const ThemeColor& textPrimary() const { return hexE7E9EA; }
    const ThemeColor& textSecondary() const { return hex8B98A5; }
    const ThemeColor& textTertiary() const { return hex71767B; }
    const ThemeColor& textFaint() const { return hex565A5F; }

    // Made once, on first use, and shared: constant colours, one set for the process.
    static const ThemePalette& shared();
};

// A font token: a size in points (logical pixels) and a weight.
struct ThemeFont {
    double size;
    int weight; // 400 regular, 600 semibold
};

// An animation token: an ease of `durationMs`, repeating for ever, auto-reversing, when
// `repeatsForever`.
struct ThemeAnimation {
    enum class Curve { easeOut, easeInOut };
    Curve curve;
    int durationMs;
    bool repeatsForever;
};

struct ThemeTokens {
    static constexpr ThemeFont bodyFont{15, 400};
    static constexpr ThemeFont smallFont{13, 400};
    static constexpr ThemeFont smallStrongFont{13, 600};
    static constexpr ThemeFont captionFont{12, 400};
    static constexpr ThemeFont eyebrowFont{11, 600};
    static constexpr ThemeAnimation quick{ThemeAnimation::Curve::easeOut, 140, false};
    static constexpr ThemeAnimation breathing{ThemeAnimation::Curve::easeInOut, 2400, true};
};

} // namespace quarry
