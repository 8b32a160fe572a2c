/*
 * Checks how a caught post is turned into the card shown for it, including the quote, the link and
 * the labels derived along the way. The tests start from one sample post and change just the
 * fields under test, then compare the card or its JSON form. A last test fixes the default page
 * sizes.
 */
#include <gtest/gtest.h>

#include "QuarryCore/JSON/CoreJSON.h"
#include "QuarryCore/Workflow/AgentCardProjection.h"
#include "QuarryCore/Workflow/MonitorFeedDefaults.h"
#include "tests/support/RoundTrip.h"

namespace quarry {
namespace {
namespace QUARRY_UNIT {

// The two ids differ on purpose: a card or link containing "ignored" would show that the inner
// postId was used instead of the outer id. The url is empty so that the link has to be built, and
// the two caught times differ so that a mix-up is visible.
CaughtPost caught(std::string text, std::optional<std::string> quote = std::nullopt) {
    return {.id = "190",
            .post = {.postId = "ignored",
                     .url = "",
                     .handle = "ada",
                     .displayName = "Ada",
                     .verified = false,
                     .text = std::move(text),
                     .postedAt = Timestamp::fromSeconds(50),
                     .replies = 1,
                     .likes = 0,
                     .bookmarks = 9},
            .monitorIds = {"m-2", "m-1"},
            .matchedTerms = {"crm"},
            .relevance = MatchStrength::strong,
            .matchReason = "  asks for a CRM ",
            .sourceQuote = std::move(quote),
            .firstCaughtAt = Timestamp::fromSeconds(100),
            .lastCaughtAt = Timestamp::fromSeconds(900),
            .seen = true,
            .starred = true};
}

std::string repeat(std::string_view s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

TEST(AgentCardProjection, CopiesFieldsOneToOne) {
    // The link is built from the handle and the outer id. The card takes the first caught time,
    // 100, and not the last, 900. Zero likes stay 0, while counts the post does not have stay
    // empty. The match reason keeps its outer spaces, unlike a quote.
    auto card = AgentCardProjection::card(caught("hello"), "active", true);
    AgentCard expected{"190",
                       "ada",
                       "Ada",
                       "hello",
                       "  asks for a CRM ",
                       MatchStrength::strong,
                       "https://x.com/ada/status/190",
                       Timestamp::fromSeconds(50),
                       Timestamp::fromSeconds(100),
                       {std::nullopt, 0, 1, std::nullopt},
                       false,
                       true,
                       "active",
                       {"m-2", "m-1"}};
    EXPECT_EQ(card, expected);
    // With false as the last argument the monitor ids are withheld.
    auto bare = AgentCardProjection::card(caught("hello"), std::nullopt, false);
    EXPECT_FALSE(bare.leadState);
    auto v = CoreJSON::toValue(bare);
    // The two absences look different in JSON: the id list is still written, as an empty array,
    // but an empty leadState loses its key.
    EXPECT_TRUE(v.at("monitorIds").as_array().empty());
    EXPECT_FALSE(v.as_object().contains("leadState"));
}

TEST(AgentCardProjection, QuoteFallsBackToTrimmedTextCutAt240Characters) {
    // Joined by zero-width joiners, these 18 bytes count as one character, so a cut by bytes or
    // code points would split the family or stop far too early.
    const std::string family = "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F"
                               "\x91\xA7"; // one user-perceived character, five code points
    struct Row {
        std::string text;
        std::optional<std::string> quote;
        std::optional<std::string> expected;
    };
    // A quote that is blank after trimming gives way to the post's text, and if that is blank too
    // there is no quote. Text of 240 characters is kept whole; 241 becomes the first 237 plus a
    // single ellipsis. Trimming comes before counting: 240 letters between two next-line
    // characters (C2 85) are not cut.
    const std::vector<Row> rows{
        {"text", "  the quote\n", "the quote"},
        {" \n text \n", " \n\t", "text"},
        {"text", "", "text"},
        {" \n ", "", std::nullopt},
        {"", std::nullopt, std::nullopt},
        {repeat("a", 240), std::nullopt, repeat("a", 240)},
        {repeat("a", 241), std::nullopt, repeat("a", 237) + "\xE2\x80\xA6"},
        {"\xC2\x85" + repeat("b", 240) + "\xC2\x85", std::nullopt, repeat("b", 240)},
        {repeat(family, 241), std::nullopt, repeat(family, 237) + "\xE2\x80\xA6"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(
            AgentCardProjection::card(caught(row.text, row.quote), std::nullopt, true).sourceQuote,
            row.expected)
            << row.text;
    }
    auto v = CoreJSON::toValue(AgentCardProjection::card(caught(""), std::nullopt, true));
    EXPECT_FALSE(v.as_object().contains("sourceQuote"));
    // The engagement object is still written when the quote is missing.
    EXPECT_TRUE(v.at("engagement").is_object());
}

TEST(AgentCardProjection, CanonicalURL) {
    struct Row {
        std::string url, handle, expected;
    };
    // A given url wins once trimmed. Otherwise the handle loses outer spaces and then '@' signs at
    // both ends, so "  @@Ada@@ " gives Ada, while the inner '@' of "a@b" stays. If nothing is left
    // of the handle, the result is empty and not a link with a gap in it.
    const std::vector<Row> rows{
        {" \nhttps://example.com/p \n", "ada", "https://example.com/p"},
        {"", "  @@Ada@@ ", "https://x.com/Ada/status/190"},
        {"", "a@b", "https://x.com/a@b/status/190"},
        {" ", "@@@", ""},
        {"", "", ""},
    };
    for (const auto& row : rows) {
        auto post = caught("t");
        post.post.url = row.url;
        post.post.handle = row.handle;
        EXPECT_EQ(AgentCardProjection::canonicalURL(post), row.expected) << row.handle;
    }
}

TEST(AgentCardProjection, LeadStateAndFilterKey) {
    EXPECT_EQ(AgentCardProjection::leadStateLabel(std::nullopt), "active");
    // Having a time is what counts, not its value: even a default Timestamp means archived.
    EXPECT_EQ(AgentCardProjection::leadStateLabel(Timestamp{}), "archived");
    // The parts are joined by colons in a fixed order, with "all" for a missing monitor id and the
    // two flags as 0 or 1. The last two calls set one flag each, so swapped flags would be
    // noticed.
    EXPECT_EQ(AgentCardProjection::feedFilterHash(std::nullopt, MonitorFeedMatch::strong,
                                                  MonitorFeedSort::newest, false, false),
              "all:strong:newest:0:0");
    EXPECT_EQ(AgentCardProjection::feedFilterHash("m:1", MonitorFeedMatch::all,
                                                  MonitorFeedSort::replies, true, false),
              "m:1:all:replies:1:0");
    EXPECT_EQ(AgentCardProjection::feedFilterHash("m", MonitorFeedMatch::all,
                                                  MonitorFeedSort::views, false, true),
              "m:all:views:0:1");
}

TEST(MonitorFeedDefaults, PageSizes) {
    EXPECT_EQ(MonitorFeedDefaults::engineLimit, 20);
    EXPECT_EQ(MonitorFeedDefaults::mcpLimit, 5);
    EXPECT_EQ(MonitorFeedDefaults::leadInboxLimit, 50);
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry
