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
    };
    const Case cases[] = {
        {U'a', true, false},      {U'\u00E9', true, false},
        {U'\u0301', true, false}, // combining mark
        {U'7', true, true},       {U'\u0663', true, true},
        {U'\u00BD', true, true}, // one half
        {U'-', false, false},     {U'_', false, false},
        {U' ', false, false},     {U'\U0001F600', false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Text::isAlphanumericCodePoint(c.c), c.alphanumeric) << static_cast<int>(c.c);
        EXPECT_EQ(Text::isNumericCodePoint(c.c), c.numeric) << static_cast<int>(c.c);
    }
    auto points = Text::codePoints("a\u00E9\xFF");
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
