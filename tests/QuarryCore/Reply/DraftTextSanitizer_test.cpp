/*
 * Checks the rewriting of long dashes and untidy spacing in text, by fixed examples and by
 * generated input. One table feeds two tests, one for the exact output and one for a second pass
 * changing nothing. The dash predicates are tested directly, and the last test checks general
 * properties of the output on random mixes.
 */
#include <gtest/gtest.h>

#include <random>

#include "QuarryCore/Reply/DraftTextSanitizer.h"
#include "QuarryCore/Text/Text.h"

namespace quarry {
namespace {
namespace QUARRY_UNIT {

using DraftTextSanitizer::sanitize;

// Held as std::string so that + can join them to the literals below; two bare literals cannot be
// added.
const std::string em = "\u2014", en = "\u2013", bar = "\u2015";

struct Case {
    std::string input;
    std::string expected;
};

// Both table tests read these rows, so each expected text must itself come through sanitize
// unchanged.
const std::vector<Case>& cases() {
    static const std::vector<Case> table = {
        {"Great point" + em + "thanks", "Great point. Thanks"},
        {"2019" + en + "2021", "2019-2021"},
        {"a" + en + "b", "a-b"},
        {"10 " + en + " 12", "10. 12"},
        {"10 " + en + "12", "10. 12"},
        {"10" + en + " 12", "10. 12"},
        {"Hello, " + em + " world", "Hello, world"},
        {"Really? " + em + " yes", "Really? yes"},
        {em + "  starts here", "starts here"},
        {"done " + em, "done."},
        {"done " + em + "   ", "done."},
        {"a" + em + em + "b", "a. B"},
        {"a " + em + " 5 apples", "a. 5 Apples"},
        {"a " + em + " \"quoted\"", "a. \"Quoted\""},
        {"a" + bar + "b", "a. B"},
        {"x " + en + "y " + en + " z", "x. Y. Z"},
        {"Hi !", "Hi!"},
        {"a ( b )", "a ( b)"},
        {" \t\n ", ""},
        {"", ""},
        {"line one\r\nline\ttwo\n\nthree", "line one line two three"},
        {"wait" + em + "\u00e9t\u00e9 arrives", "wait. \u00c9t\u00e9 arrives"},
        {"go" + em + "\u00dfig", "go. SSig"},             // full upper-case mapping
        {"no" + em + "e\u0301clair", "no. E\u0301clair"}, // an accented letter as one
        {"tip" + em + "\u00a0next", "tip. Next"},         // no-break space is white space
        {"space \u3000wide", "space wide"},               // so is the ideographic space
        {"mid" + em + "\u0301x", "mid. X"},               // a dash with a mark is a dash
        {"ok " + en + "\u0301 ok", "ok. Ok"},
        {"pair" + en + en + "pair", "pair--pair"},
        {"x ," + em + " y", "x, y"},
        // A mark left without its base is not set apart by a space it would fuse with.
        {"a\n\u0301b", "a\u0301b"},
    };
    return table;
}

TEST(DraftTextSanitizer, RewritesDashesAndSpacingAsATableSays) {
    for (const auto& c : cases()) EXPECT_EQ(sanitize(c.input), c.expected) << c.input;
}

TEST(DraftTextSanitizer, EveryOutputOfTheTableIsAFixedPoint) {
    for (const auto& c : cases()) {
        std::string once = sanitize(c.input);
        // Compares with the first pass, not with c.expected, so stability is judged even for a row
        // whose exact output is wrong.
        EXPECT_EQ(sanitize(once), once) << c.input;
    }
}

TEST(DraftTextSanitizer, DashClassesAreJudgedPerCharacter) {
    EXPECT_TRUE(DraftTextSanitizer::isForbiddenDash(em));
    EXPECT_TRUE(DraftTextSanitizer::isForbiddenDash(bar));
    // One character may span several code points: the combining accent does not hide the dash
    // beneath it.
    EXPECT_TRUE(DraftTextSanitizer::isForbiddenDash(en + "\u0301"));
    EXPECT_FALSE(DraftTextSanitizer::isForbiddenDash("-"));
    EXPECT_FALSE(DraftTextSanitizer::isForbiddenDash("\u2012")); // figure dash stays
    EXPECT_TRUE(DraftTextSanitizer::isEnDash(en));
    // The two must be told apart because unspaced they give different results: "a-b" for the en
    // dash, "a. B" for the em dash.
    EXPECT_FALSE(DraftTextSanitizer::isEnDash(em));
}

// Generated text over an alphabet rich in the cases that matter: every output is clean and
// sanitising it again changes nothing.
TEST(DraftTextSanitizer, GeneratedTextComesOutCleanAndStable) {
    // Picks are uniform over entries, so the plain space, listed twice, is twice as likely. The
    // lone combining mark can follow any entry or open the text.
    const std::vector<std::string> alphabet = {
        "a",          "b",
        "Z",          "\u00e9",
        "\u00df",     "\u01c6",
        "e\u0301",    "\u0301",
        "1",          "9",
        "\"",         "'",
        "(",          ")",
        ",",          ".",
        "!",          "?",
        ";",          ":",
        "-",          " ",
        " ",          "  ",
        "\t",         "\n",
        "\r\n",       "\u00a0",
        "\u3000",     em,
        en,           bar,
        em + " ",     " " + en + " ",
        "\U0001F600", "\u05d0",
    };
    // The fixed seed makes a failure repeat on the same build.
    std::mt19937 random(20261216);
    // Both bounds are inclusive, hence size() - 1. A length of 0 tests empty text.
    std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1), length(0, 40);
    for (int round = 0; round < 3000; ++round) {
        std::string text;
        for (std::size_t n = length(random); n > 0; --n) text += alphabet[pick(random)];
        const std::string out = sanitize(text);
        ASSERT_EQ(sanitize(out), out) << text;
        for (const auto& [c, bytes] : Text::codePoints(out)) {
            ASSERT_TRUE(c != U'\u2013' && c != U'\u2014' && c != U'\u2015') << text;
            ASSERT_TRUE(c == U' ' || !Text::isWhitespaceCodePoint(c)) << text;
            ASSERT_FALSE(Text::isNewlineCodePoint(c)) << text;
        }
        ASSERT_EQ(out.find("  "), std::string::npos) << text;
        // Works on whole characters, so punctuation carrying a combining mark is longer than one
        // byte and is not treated as closing.
        auto chars = Text::characters(out);
        for (std::size_t i = 1; i < chars.size(); ++i) {
            bool closing = chars[i].size() == 1 &&
                           std::string_view(",.!?;:)").find(chars[i][0]) != std::string_view::npos;
            ASSERT_FALSE(closing && chars[i - 1] == " ") << text;
        }
        ASSERT_EQ(Text::trimWhitespaceAndNewlines(out), out) << text;
    }
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry
