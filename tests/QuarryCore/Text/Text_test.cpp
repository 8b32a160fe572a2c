/*
 * Checks trimming, case mapping, character counting and UTF-8 validation on raw byte strings.
 * Several of these have a quick route for plain ASCII beside the full Unicode rules, so the tests
 * compare both routes on the same text and move faults across the eight-byte steps.
 */
#include <gtest/gtest.h>

#include "QuarryCore/Text/Text.h"

namespace quarry {
namespace {
namespace QUARRY_UNIT {

TEST(Text, Trimming) {
    // The bytes C2 A0 are a no-break space, which has to be trimmed like an ordinary one.
    EXPECT_EQ(Text::trimWhitespaceAndNewlines(" \t\n hi there \r\n\xC2\xA0"), "hi there");
    // Without newlines in the set, trimming stops at the first line feed from each end, so only
    // the outer spaces go.
    EXPECT_EQ(Text::trimWhitespace(" \nhi\n "), "\nhi\n");
    // E2 80 A8 is the line separator U+2028 and E3 80 80 the ideographic space U+3000.
    EXPECT_EQ(Text::trimWhitespaceAndNewlines("\xE2\x80\xA8 x \xE3\x80\x80"), "x");
    EXPECT_TRUE(Text::isBlank(" \n\t\xC2\xA0"));
    EXPECT_FALSE(Text::isBlank(" a "));
    EXPECT_EQ(Text::trimWhitespaceAndNewlines(""), "");
}

TEST(Text, CaseMapping) {
    EXPECT_EQ(Text::lowercased("HeLLo \xC3\x89t\xC3\xA9"), "hello \xC3\xA9t\xC3\xA9");
    // Dotted capital I lower-cases to i with a combining dot in the root locale.
    EXPECT_EQ(Text::lowercased("\xC4\xB0"), "i\xCC\x87");
}

TEST(Text, ASCIICharactersJoinOnlyCarriageReturnAndLineFeed) {
    // The six bytes group as CR, CR LF, LF, CR LF, which makes four characters.
    EXPECT_EQ(Text::characterCount("\r\r\n\n\r\n"), 4u);
    // The limit counts characters, not bytes: two characters here are three bytes, and the cut
    // must not fall between CR and LF.
    EXPECT_EQ(Text::prefixCharacters("a\r\nb", 2), "a\r\n");
    EXPECT_EQ(Text::prefixCharacters("a\r\nb", 1), "a");
    EXPECT_EQ(Text::prefixCharacters("ab\r", 0), "");
    EXPECT_EQ(Text::prefixCharacters("ab\r", 3), "ab\r");
}

TEST(Text, UserPerceivedCharacters) {
    EXPECT_EQ(Text::characterCount("abc"), 3u);
    EXPECT_EQ(Text::characterCount("a\r\nb"), 3u);
    EXPECT_EQ(Text::characterCount("e\xCC\x81"), 1u); // e + combining acute
    EXPECT_EQ(Text::characterCount("\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD"),
              1u); // thumbs up + skin tone
    EXPECT_EQ(Text::prefixCharacters("e\xCC\x81tude", 2), "e\xCC\x81t");
    // A limit beyond the end returns the whole text.
    EXPECT_EQ(Text::prefixCharacters("ab", 5), "ab");
    EXPECT_EQ(Text::characters("").size(), 0u);
}

// The ASCII fast paths give what the full Unicode rules give.
TEST(Text, ASCIIFastPathsAgreeWithTheUnicodeRules) {
    const std::string texts[] = {"",
                                 " \t\n\v\f\r Mixed Case \r\n",
                                 "\x1f x \x1f",
                                 "ABCdefGHIJKLmnop",
                                 "  trailing\t",
                                 "\n\nnl only\n"};
    for (const auto& t : texts) {
        SCOPED_TRACE(t);
        ASSERT_TRUE(Text::isASCII(t));
        // A trailing no-break space (white space) or letter forces the full rules.
        const std::string spaced = t + "\xC2\xA0";
        const std::string lettered = t + "\xC3\xA9";
        // The added letter takes two bytes in either case (C3 A9 or C3 89), so dropping two bytes
        // leaves just the mapped text.
        auto withoutTail = [](std::string s) { return s.substr(0, s.size() - 2); };
        // The added no-break space is itself trimmed away, so both calls must give the same
        // result.
        EXPECT_EQ(Text::trimWhitespaceAndNewlines(t), Text::trimWhitespaceAndNewlines(spaced));
        EXPECT_EQ(Text::trimWhitespace(t), Text::trimWhitespace(spaced));
        EXPECT_EQ(Text::lowercased(t), withoutTail(Text::lowercased(lettered)));
        EXPECT_EQ(Text::uppercased(t), withoutTail(Text::uppercased(lettered)));
    }
    EXPECT_EQ(Text::trimWhitespaceAndNewlines(" \t\n\v\f\r x \r\n"), "x");
    EXPECT_EQ(Text::trimWhitespace(" \t\nx\n\t "), "\nx\n");
    // 0x1F is a control character but not white space, so it stays and also shields the spaces
    // inside it.
    EXPECT_EQ(Text::trimWhitespaceAndNewlines("\x1f x \x1f"), "\x1f x \x1f");
    // The fault is the sixteenth byte, the last one of the second eight-byte step.
    EXPECT_FALSE(Text::isASCII("0123456789abcde\x80"));
    // The result is the index of the first byte that is not ASCII, counted from the start of the
    // text and not from the offset 3.
    EXPECT_EQ(Text::skipASCII("0123456789\xC3\xA9", 3), 10u);
    EXPECT_EQ(Text::skipASCII("abc", 0), 3u);
}

TEST(Text, UTF8Checks) {
    EXPECT_TRUE(Text::isValidUTF8("caf\xC3\xA9"));
    EXPECT_FALSE(Text::isValidUTF8("caf\xC3"));
    // Long ASCII runs around the fault, so the eight-byte steps reach it at every alignment.
    for (std::size_t pad = 0; pad < 17; ++pad) {
        EXPECT_FALSE(Text::isValidUTF8(std::string(pad, 'a') + "\xFF" + std::string(9, 'b')));
        EXPECT_TRUE(
            Text::isValidUTF8(std::string(pad, 'a') + "\xE2\x82\xAC" + std::string(9, 'b')));
    }
    // The literal is split because a hex escape takes in every hex digit after it, and 'b' is one.
    // EF BF BD is U+FFFD, put in place of the bad byte.
    EXPECT_EQ(Text::sanitizedUTF8("a\xFF"
                                  "b"),
              "a\xEF\xBF\xBD"
              "b");
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry
