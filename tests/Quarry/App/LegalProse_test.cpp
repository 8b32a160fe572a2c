#include <gtest/gtest.h>

#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include "Quarry/App/LegalProse.h"
#include "Quarry/App/TermsDocument.h"
#include "QuarryCore/Text/Text.h"

namespace quarry {
namespace {
namespace QUARRY_UNIT {

using Kind = LegalBlock::Kind;

std::string describe(const std::vector<LegalBlock>& blocks) {
    static const char* const names[] = {"title",  "heading", "subheading", "paragraph",
                                        "bullet", "callout", "divider"};
    std::string out;
    for (const auto& block : blocks)
        out += std::string(names[static_cast<int>(block.kind)]) + "[" + block.text + "] ";
    return out;
}

struct ParseCase {
    std::string markdown;
    std::vector<LegalBlock> blocks;
};

TEST(LegalProseParse, ClassifiesEachLineByTheFirstMarkerItStartsWith) {
    const std::vector<ParseCase> cases = {
        {"# Title\n## Heading\n### Sub\nPlain text\n- Item\n> Note\n---",
         {{Kind::title, "Title"},
          {Kind::heading, "Heading"},
          {Kind::subheading, "Sub"},
          {Kind::paragraph, "Plain text"},
          {Kind::bullet, "Item"},
          {Kind::callout, "Note"},
          {Kind::divider, ""}}},
        // Blank lines yield nothing and join nothing.
        {"# Title\n\n## Heading", {{Kind::title, "Title"}, {Kind::heading, "Heading"}}},
        {"one\ntwo", {{Kind::paragraph, "one"}, {Kind::paragraph, "two"}}},
        {"", {}},
        {" \t\n\n\t\n", {}},
        // The divider is exactly three hyphens once trimmed.
        {"  ---  \n\t---\t", {{Kind::divider, ""}, {Kind::divider, ""}}},
        {"----", {{Kind::paragraph, "----"}}},
        {"***", {{Kind::paragraph, "***"}}},
        {"--- x", {{Kind::paragraph, "--- x"}}},
        // The deepest marker wins; a deeper one still is no heading.
        {"### Deep ## not", {{Kind::subheading, "Deep ## not"}}},
        {"## Mid", {{Kind::heading, "Mid"}}},
        {"#### Deeper", {{Kind::paragraph, "#### Deeper"}}},
        // The payload keeps blanks after the marker; the line's ends are trimmed.
        {"-  word", {{Kind::bullet, " word"}}},
        {"#  Title", {{Kind::title, " Title"}}},
        {"  ## Heading \t", {{Kind::heading, "Heading"}}},
        // A marker without its blank is text.
        {"#Title\n-item\n>quote\n##x",
         {{Kind::paragraph, "#Title"},
          {Kind::paragraph, "-item"},
          {Kind::paragraph, ">quote"},
          {Kind::paragraph, "##x"}}},
        {"> ", {{Kind::paragraph, ">"}}},
        {"1. item", {{Kind::paragraph, "1. item"}}},
        {"**Label:** text", {{Kind::paragraph, "**Label:** text"}}},
        // Only the line feed ends a line, and a carriage return is no white space.
        {"# Title\r\nnext", {{Kind::title, "Title\r"}, {Kind::paragraph, "next"}}},
        {"---\r", {{Kind::paragraph, "---\r"}}},
        {"\r", {{Kind::paragraph, "\r"}}},
        {"a\u2028b", {{Kind::paragraph, "a\u2028b"}}},
        // Unicode space separators are trimmed as blanks are.
        {"\u00A0# Title\u3000", {{Kind::title, "Title"}}},
        {"- caf\u00E9", {{Kind::bullet, "caf\u00E9"}}},
        // A combining mark joins the blank (or the hyphen) into another character.
        {"# \u0301x", {{Kind::paragraph, "# \u0301x"}}},
        {"-\u0301 x", {{Kind::paragraph, "-\u0301 x"}}},
        {"\xFF\n# x", {{Kind::paragraph, "\xFF"}, {Kind::title, "x"}}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(describe(LegalProse::parse(c.markdown)), describe(c.blocks)) << c.markdown;
    }
}

struct InlineCase {
    std::string text;
    std::string styled;
};

TEST(LegalProseInlineText, RendersTheKnownFormsAndLeavesEverythingElseLiteral) {
    const std::vector<InlineCase> cases = {
        {"", ""},
        {"plain words", "plain words"},
        {"**Label:** text", "<b>Label:</b> text"},
        {"__strong__ and **strong**", "<b>strong</b> and <b>strong</b>"},
        {"*soft* and _soft_", "<i>soft</i> and <i>soft</i>"},
        {"a**b**c", "a<b>b</b>c"},
        {"`code`", "<code>code</code>"},
        // Code is literal inside; a longer run closes only on its own length.
        {"`a *b* c`", "<code>a *b* c</code>"},
        {"``a ` b``", "<code>a ` b</code>"},
        // Nesting.
        {"**bold _it_ bold**", "<b>bold <i>it</i> bold</b>"},
        {"*a **b** c*", "<i>a <b>b</b> c</i>"},
        {"**a **b** c**", "<b>a <b>b</b> c</b>"},
        // Unbalanced, crossed or unflanked forms keep their characters.
        {"**open", "**open"},
        {"close**", "close**"},
        {"`open", "`open"},
        {"*a **b* c**", "<i>a **b</i> c**"},
        {"**a *b** c*", "<b>a *b</b> c*"},
        {"***x***", "***x***"},
        {"** spaced **", "** spaced **"},
        {"2 * 3 * 4", "2 * 3 * 4"},
        {"**\u00A0x\u00A0**", "**\u00A0x\u00A0**"},
        {"a**\"q\"**", "a**&quot;q&quot;**"},
        {"**\"q\"**b", "**&quot;q&quot;**b"},
        {"snake_case_name", "snake_case_name"},
        {"foo_bar baz_", "foo_bar baz_"},
        {"_foo bar_baz", "_foo bar_baz"},
        {"**mixed__", "**mixed__"},
        // Unicode punctuation counts beside a delimiter.
        {"\u201C_quoted_\u201D", "\u201C<i>quoted</i>\u201D"},
        {"word\u2014**bold**\u2014word", "word\u2014<b>bold</b>\u2014word"},
        // Escaping: nothing from the text becomes a tag or an entity.
        {"a < b & c > d", "a &lt; b &amp; c &gt; d"},
        {"say \"hi\", it's", "say &quot;hi&quot;, it's"},
        {"&amp;", "&amp;amp;"},
        {"<b>not bold</b>", "&lt;b&gt;not bold&lt;/b&gt;"},
        {"<a href=\"x\">link</a>", "&lt;a href=&quot;x&quot;&gt;link&lt;/a&gt;"},
        {"**<i>**", "<b>&lt;i&gt;</b>"},
        {"`<br>`", "<code>&lt;br&gt;</code>"},
        {"[link](https://example.com) ![img](x.png)", "[link](https://example.com) ![img](x.png)"},
    };
    for (const auto& c : cases) EXPECT_EQ(LegalProse::inlineText(c.text), c.styled) << c.text;
}

std::size_t occurrences(std::string_view text, std::string_view part) {
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string_view::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

TEST(LegalTermsDocument, HasTheLayoutOfTheLegalText) {
    EXPECT_EQ(termsMarkdown.size(), 17421u);
    EXPECT_EQ(Text::characterCount(termsMarkdown), 17381u);
    EXPECT_EQ(occurrences(termsMarkdown, "\n"), 165u);
    EXPECT_NE(termsMarkdown.back(), '\n');
    ASSERT_TRUE(Text::isValidUTF8(termsMarkdown));
    for (const auto& [point, bytes] : Text::codePoints(termsMarkdown))
        EXPECT_TRUE(point < 0x80 || point == U'\u2014' || point == U'\u2026')
            << static_cast<int>(point);

    const auto blocks = LegalProse::parse(termsMarkdown);
    ASSERT_EQ(blocks.size(), 97u);
    std::map<Kind, int> kinds;
    for (const auto& block : blocks) ++kinds[block.kind];
    const std::map<Kind, int> expected = {
        {Kind::title, 1},   {Kind::heading, 6}, {Kind::subheading, 11}, {Kind::paragraph, 44},
        {Kind::bullet, 28}, {Kind::callout, 1}, {Kind::divider, 6}};
    EXPECT_EQ(kinds, expected);

    // Title, five facts opened by a bold label, the callout, then a divider.
    EXPECT_EQ(blocks[0].kind, Kind::title);
    for (std::size_t i = 1; i <= 5; ++i) {
        EXPECT_EQ(blocks[i].kind, Kind::paragraph);
        EXPECT_TRUE(blocks[i].text.starts_with("**")) << blocks[i].text;
    }
    EXPECT_EQ(blocks[2].text, "**Version:** 1.0.0");
    EXPECT_EQ(blocks[6].kind, Kind::callout);
    EXPECT_EQ(blocks[7].kind, Kind::divider);
    // Parts 0 to 5, each opened by a heading right after a divider.
    int part = 0;
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        if (blocks[i].kind != Kind::heading) continue;
        EXPECT_TRUE(blocks[i].text.starts_with(std::to_string(part) + ". ")) << blocks[i].text;
        EXPECT_EQ(blocks[i - 1].kind, Kind::divider);
        ++part;
    }
    EXPECT_EQ(part, 6);

    // Its only inline markup is strong emphasis, and every span of it renders.
    std::size_t bold = 0;
    for (const auto& block : blocks) {
        const auto styled = LegalProse::inlineText(block.text);
        bold += occurrences(styled, "<b>");
        EXPECT_EQ(occurrences(styled, "<b>"), occurrences(styled, "</b>")) << block.text;
        EXPECT_EQ(styled.find_first_of("*_`"), std::string::npos) << block.text;
        EXPECT_EQ(occurrences(styled, "<i>") + occurrences(styled, "<code>"), 0u) << block.text;
    }
    EXPECT_EQ(bold, 25u);
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry
