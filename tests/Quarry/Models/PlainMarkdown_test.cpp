/*
 * Runs a table of Markdown snippets through plainFromMarkdown and compares each result with exact
 * plain text: code spans, bold, links and headings lose their marks, and the later rows must come
 * back unchanged.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Quarry/Models/PlainMarkdown.h"

namespace quarry {
namespace {
namespace QUARRY_UNIT {

TEST(PlainMarkdown, MarksGoAndTheWordsStay) {
    struct Case {
        std::string markdown, plain;
    };
    // Backticks inside a longer run of backticks are text and stay, one space of padding inside a
    // span is dropped, and a link keeps its address in brackets after its words.
    const std::vector<Case> cases{
        {"Install it with `curl -fsSL https://x.ai/cli | bash`, then run `grok`.",
         "Install it with curl -fsSL https://x.ai/cli | bash, then run grok."},
        {"Run ``a `b` c`` once", "Run a `b` c once"},
        {"Use ` grok ` here", "Use grok here"},
        {"**Grok** is __missing__", "Grok is missing"},
        {"See [the guide](https://example.com/guide).",
         "See the guide (https://example.com/guide)."},
        {"## Set up\nthen `grok login`", "Set up\nthen grok login"},
        // Unmatched or spanning marks stay as they were, and so does plain text.
        {"a ` b", "a ` b"},
        {"2 ** 3 and a_b_c", "2 ** 3 and a_b_c"},
        {"`one\ntwo`", "`one\ntwo`"},
        {"#hashtag stays", "#hashtag stays"},
        {"[not a link] (x)", "[not a link] (x)"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(plainFromMarkdown(c.markdown), c.plain) << c.markdown;
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry
