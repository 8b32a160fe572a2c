#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Quarry/Kit/QYButtonKind.h"
#include "Quarry/Kit/ThemeColor.h"
#include "Quarry/Kit/ThemePalette.h"

namespace quarry {
namespace {
namespace QUARRY_UNIT {

struct HexCase {
    std::string text;
    int red, green, blue;
};

TEST(ColorFromHex, ReadsTheNumberAtTheStartOfTheTrimmedText) {
    const std::vector<HexCase> cases = {
        {"#1D9BF0", 29, 155, 240},
        {"1D9BF0", 29, 155, 240},
        {"#1D9BF0  ", 29, 155, 240},
        {"#1D9BF0!;", 29, 155, 240},
        {"  #1d9bf0", 29, 155, 240},
        {"0x1D9BF0", 29, 155, 240},
        {"", 0, 0, 0},
        {"#", 0, 0, 0},
        {"#GG0000", 0, 0, 0},
        // The short form is a number of its own, not expanded.
        {"#FFF", 0, 15, 255},
        // Eight digits: only the low six count.
        {"#80FF0000", 255, 0, 0},
        // Reading stops at the first character that is no hex digit.
        {"12G456", 0, 0, 18},
        // Inner punctuation stops it too; only the ends are trimmed.
        {"#12-3456", 0, 0, 18},
        // More digits than 64 bits hold saturate to all ones.
        {"FFFFFFFFFFFFFFFFFF00", 255, 255, 255},
        {"#\xC3\xA9"
         "FF",
         0, 0, 0},
    };
    for (const auto& c : cases) {
        const auto colour = colorFromHex(c.text, 0.5);
        EXPECT_EQ(colour, (ThemeColor{c.red / 255.0, c.green / 255.0, c.blue / 255.0, 0.5}))
            << c.text;
    }
}

TEST(ThemePalette, AliasesAreTheirPaletteEntries) {
    const auto& p = ThemePalette::shared();
    EXPECT_EQ(&p.canvas(), &p.black);
    EXPECT_EQ(p.live, p.success);
    EXPECT_EQ(p.accent, (ThemeColor{29 / 255.0, 155 / 255.0, 240 / 255.0, 1}));
    EXPECT_EQ(p.accentSoft, (ThemeColor{29 / 255.0, 155 / 255.0, 240 / 255.0, 0.14}));
    EXPECT_EQ(p.accentRing.opacity, 0.4);
    EXPECT_EQ(p.surfaceHover(), (ThemeColor{32 / 255.0, 35 / 255.0, 39 / 255.0, 1}));
    EXPECT_EQ(p.textTertiary(), (ThemeColor{113 / 255.0, 118 / 255.0, 123 / 255.0, 1}));
    EXPECT_EQ(p.hairline, (ThemeColor{1, 1, 1, 0.06}));
    EXPECT_EQ(p.white, (ThemeColor{1, 1, 1, 1}));
    EXPECT_EQ(p.warnSoft, (ThemeColor{1, 212 / 255.0, 0, 0.14}));
}

// An answer that destroys or stops is drawn in the danger red, never the warning yellow.
TEST(QYButtonKind, DangerIsRedAndWarnIsYellow) {
    const auto& p = ThemePalette::shared();
    const auto danger = buttonLook(QYButtonKind::Danger);
    EXPECT_EQ(danger.foreground, (ThemeColor{244 / 255.0, 33 / 255.0, 46 / 255.0, 1}));
    EXPECT_EQ(danger.fill, p.dangerSoft);
    EXPECT_EQ(danger.border, (ThemeColor{244 / 255.0, 33 / 255.0, 46 / 255.0, 0.35}));
    EXPECT_EQ(buttonLook(QYButtonKind::Warn).foreground, p.warn);
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry
