/*
 * Checks a post record that is read leniently, field by field: a value of an unusable type leaves
 * that field absent, or empty for handle and text, and does not fail the decode. Counts are kept
 * as text in the record, numbers being turned into text on reading, and become integers when a
 * count accessor is called. The search payload and search result that carry such posts are strict
 * about their other fields, so the leniency ends at the edge of a post object.
 */
#include <gtest/gtest.h>

#include "QuarryCore/JSON/CoreJSON.h"
#include "QuarryCore/Post/XPost.h"
#include "QuarryCore/Post/XSearchPayload.h"
#include "QuarryCore/Post/XSearchResult.h"

namespace quarry {
namespace {
namespace QUARRY_UNIT {

TEST(XPostParseCount, ReadsCountTexts) {
    struct Row {
        const char* text;
        std::optional<std::int64_t> count;
    };
    // Commas are dropped before reading, so "1,2k" is 12k and gives 12000. Halves round away from
    // zero: 12.5 gives 13 and -12.5 gives -13. "0.0004k" is 0.4 and rounds to 0, which is a count
    // and not an absent one. Spaces and tabs around the text are ignored, but a line break is not,
    // nor is a blank before the suffix. 99999999999b would be about 1e20, beyond a signed 64-bit
    // integer, and gives nothing.
    const std::vector<Row> rows{
        {"1.2K", 1200},
        {"3,400", 3400},
        {" \t15 \t", 15},
        {"1.5m", 1500000},
        {"2B", 2000000000},
        {"12.5", 13},
        {"-12.5", -13},
        {"-3", -3},
        {"+7", 7},
        {"1e3", 1000},
        {"1,2k", 12000},
        {"0.0004k", 0},
        {"1e-400", 0},
        {"9223372036854775807", std::nullopt}, // rounds up to 2^63 as a double
        {"9.2e18", 9200000000000000000},
        {"\xE2\x80\x83"
         "42\xC2\xA0",
         42},                      // em space and no-break space are blanks
        {"1.2\xE2\x84\xAA", 1200}, // the Kelvin sign lower-cases to "k"
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"abc", std::nullopt},
        {"k", std::nullopt},
        {"1kk", std::nullopt},
        {"12 k", std::nullopt},
        {"1.2.3", std::nullopt},
        {"inf", std::nullopt},
        {"nan", std::nullopt},
        {"0x10", std::nullopt},
        {"1e400", std::nullopt},
        {"99999999999b", std::nullopt},
        {"\n15", std::nullopt},
        {"15\n", std::nullopt},
        {".5k", std::nullopt},
        {"5.k", std::nullopt},
        {"1e", std::nullopt},
        {"--1", std::nullopt},
    };
    for (const auto& row : rows) {
        // The added quotes make leading and trailing blanks of a failing row visible.
        EXPECT_EQ(XPost::parseCount(std::string(row.text)), row.count) << "\"" << row.text << "\"";
    }
    EXPECT_EQ(XPost::parseCount(std::nullopt), std::nullopt);
}

TEST(XPostFlexibleString, TurnsNumbersIntoDecimalText) {
    struct Row {
        const char* json;
        std::optional<std::string> text;
    };
    // Fractions are cut towards zero, so -1234.9 gives "-1234" and -0.5 gives "0" without a sign.
    // Strings pass unchanged, blanks included. 18446744073709551615 and 1e19 exceed the largest
    // signed 64-bit value, 9223372036854775807, and give no text.
    const std::vector<Row> rows{
        {R"("1.2K")", "1.2K"},
        {R"("  not a count ")", "  not a count "},
        {"1200", "1200"},
        {"-5", "-5"},
        {"1234.9", "1234"},
        {"-1234.9", "-1234"},
        {"-0.5", "0"},
        {"1.2e3", "1200"},
        {"9223372036854775807", "9223372036854775807"},
        {"18446744073709551615", std::nullopt},
        {"1e19", std::nullopt},
        {"true", std::nullopt},
        {"null", std::nullopt},
        {"[1]", std::nullopt},
        {R"({"n": 1})", std::nullopt},
    };
    for (const auto& row : rows) {
        auto v = json::parse(row.json);
        EXPECT_EQ(XPost::flexibleString(&v), row.text) << row.json;
    }
    EXPECT_EQ(XPost::flexibleString(nullptr), std::nullopt);
}

TEST(XPost, ReadsEveryFieldOnItsOwn) {
    // Unusable values sit between good ones, which must survive. The number 42 is no accountId,
    // yet the number 3 is a fine repost count, because only some fields accept numbers as text.
    auto post = CoreJSON::decode<XPost>(R"({
        "accountId": 42, "handle": "@@ad@a", "displayName": null, "verified": "true",
        "text": 5, "replies": "1.2K", "reposts": 3, "likes": 1234.9, "views": true,
        "postedAt": "2025-03-01T09:30:00Z", "url": ["u"], "inReplyToStatusId": "17",
        "conversationId": {"id": "16"}, "replyToHandle": "bob"})");
    XPost expected{std::nullopt, "ada", std::nullopt, std::nullopt, "",
                   "1.2K",       "3",   "1234",       std::nullopt, "2025-03-01T09:30:00Z",
                   std::nullopt, "17",  std::nullopt, "bob"};
    EXPECT_EQ(post, expected);
    EXPECT_EQ(post.repliesCount(), 1200);
    EXPECT_EQ(post.likesCount(), 1234);
    EXPECT_EQ(post.viewsCount(), std::nullopt);

    // An empty object is a valid post: handle and text become empty strings and the rest stays
    // absent.
    EXPECT_EQ(CoreJSON::decode<XPost>("{}"), (XPost{.handle = "", .text = ""}));
    EXPECT_EQ(CoreJSON::decode<XPost>(R"({"verified": false})").verified, false);
    EXPECT_THROW(CoreJSON::decode<XPost>(R"("a post")"), json::DecodeError);
}

TEST(XPost, KeepsHandleWhenBuiltAndCountsAsTextWhenWritten) {
    // Filling the members directly cleans nothing, so the at sign stays until the post has been
    // through JSON, where decoding strips it.
    XPost built{.handle = "@ada", .text = "t", .likes = "1.2K"};
    EXPECT_EQ(built.handle, "@ada");
    auto back = CoreJSON::decode<XPost>(CoreJSON::encode(built));
    EXPECT_EQ(back.likes, "1.2K");
    EXPECT_EQ(back.handle, "ada");
    EXPECT_EQ(CoreJSON::encode(built).find("views"), std::string::npos);
}

TEST(XPost, AgeInHours) {
    auto now = *Timestamp::parseRFC3339("2025-03-01T12:00:00Z");
    struct Row {
        std::optional<std::string> postedAt;
        std::optional<double> hours;
    };
    // The age is now minus postedAt. 11:30 at +01:00 is 10:30 UTC, which is 1.5 hours before noon,
    // and a later time gives a negative age, not zero.
    const std::vector<Row> rows{
        {"2025-03-01T09:30:00Z", 2.5},
        {"2025-03-01T11:30:00+01:00", 1.5},
        {"2025-03-01T09:30:00.250Z", 2.5 - 0.25 / 3600},
        {"2025-03-01T13:00:00Z", -1.0},
        {"yesterday", std::nullopt},
        {"2025-03-01 09:30:00Z", std::nullopt},
        {std::nullopt, std::nullopt},
    };
    for (const auto& row : rows) {
        XPost p{.handle = "a", .text = "", .postedAt = row.postedAt};
        auto hours = p.ageHours(now);
        // Ends the test on a mismatch, because the check below reads row.hours and must not do so
        // when it is empty.
        ASSERT_EQ(hours.has_value(), row.hours.has_value()) << row.postedAt.value_or("absent");
        if (hours) {
            EXPECT_NEAR(*hours, *row.hours, 1e-9);
        }
    }
}

TEST(XSearchPayload, PostsLenientSampledStrict) {
    auto payload = CoreJSON::decode<XSearchPayload>(
        R"({"posts": [{}, {"handle": "@a", "likes": 1200}], "sampled": null})");
    ASSERT_EQ(payload.posts.size(), 2u);
    EXPECT_EQ(payload.posts[1].likes, "1200");
    EXPECT_EQ(payload.posts[1].likesCount(), 1200);
    EXPECT_FALSE(payload.sampled);
    EXPECT_EQ(CoreJSON::decode<XSearchPayload>(R"({"posts": [], "sampled": 40})").sampled, 40);
    // For sampled, null means absent but text is refused. For posts, neither null nor a missing
    // key counts as an empty list, and an entry must be an object.
    for (const char* text : {R"({"posts": [], "sampled": "40"})", R"({"posts": ["a post"]})",
                             R"({"posts": null})", R"({"posts": {}})", R"({"sampled": 3})"}) {
        EXPECT_THROW(CoreJSON::decode<XSearchPayload>(text), json::DecodeError) << text;
    }
}

TEST(XSearchResult, PostsLenientRestStrict) {
    auto r = CoreJSON::decode<XSearchResult>(
        R"({"success": true, "query": "q", "model": "m", "posts": [{"handle": 3}]})");
    EXPECT_EQ(r.posts.front().handle, "");
    // A post's like count would lose its fraction and be kept; sampled with 1.5 fails the decode.
    const char* fractional =
        R"({"success": true, "query": "q", "model": "m", "posts": [], "sampled": 1.5})";
    EXPECT_THROW(CoreJSON::decode<XSearchResult>(fractional), json::DecodeError);
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry
