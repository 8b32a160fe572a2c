/*
 * Checks how single code points are classed, then how a string is split into code points and
 * composed. The table covers the three class predicates together, since one character may satisfy
 * several of them or none.
 */
#include <gtest/gtest.h>

#include "QuarryCore/Text/Text.h"

namespace quarry {
namespace {
namespace QUARRY_UNIT {

TEST(TextCodePoints, ClassesAndNormalisation) {
    struct Case {
        char32_t c;
        bool alphanumeric;
        bool numeric;
        bool punctuation;
    };
    // Each numeric row is also alphanumeric, but not the reverse: 'a' is only alphanumeric. Both
    // spaces belong to no class, and the emoji counts as punctuation because it is a symbol.
    const Case cases[] = {
        {U'a', true, false, false},
        {U'\u00E9', true, false, false},
        {U'\u0301', true, false, false}, // combining mark
        {U'7', true, true, false},
        {U'\u0663', true, true, false},
        {U'\u00BD', true, true, false}, // one half
        {U'-', false, false, true},
        {U'_', false, false, true},
        {U'*', false, false, true},
        {U'$', false, false, true},      // a symbol counts as punctuation
        {U'\u2014', false, false, true}, // em dash
        {U'\u201C', false, false, true}, // opening curly quote
        {U' ', false, false, false},
        {U'\u00A0', false, false, false},
        {U'\U0001F600', false, false, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Text::isAlphanumericCodePoint(c.c), c.alphanumeric) << static_cast<int>(c.c);
        EXPECT_EQ(Text::isNumericCodePoint(c.c), c.numeric) << static_cast<int>(c.c);
        EXPECT_EQ(Text::isPunctuationCodePoint(c.c), c.punctuation) << static_cast<int>(c.c);
    }
    // Byte 0xFF can never occur in UTF-8, so it becomes one U+FFFD entry and the total is three,
    // not an error.
    auto points = Text::codePoints("a\u00E9\xFF");
    // A fatal check, because the lines below index up to points[2].
    ASSERT_EQ(points.size(), 3u);
    EXPECT_EQ(points[1].first, U'\u00E9');
    EXPECT_EQ(points[1].second, "\u00E9");
    EXPECT_EQ(points[2].first, U'\uFFFD');
    EXPECT_EQ(Text::nfc("e\u0301"), "\u00E9");
    EXPECT_EQ(Text::nfc("abc"), "abc");
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry
