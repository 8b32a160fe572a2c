/*
 * Checks how a caught post becomes a digest line, how a digest request turns into a start time,
 * and when a digest counts as empty. The caught helper builds one post with chosen reason and
 * quote, and the lead and result tests feed it through LeadDigestLead::make. JSON is checked
 * alongside, for absent keys and for enum words that must be refused.
 */
#include <cmath>
#include <gtest/gtest.h>

#include "QuarryCore/Digest/LeadDigestRequest.h"
#include "QuarryCore/Digest/LeadDigestResult.h"
#include "QuarryCore/JSON/CoreJSON.h"
#include "tests/support/RoundTrip.h"

namespace quarry {
namespace {
namespace QUARRY_UNIT {

// The two catch times lie a day apart, so a lead that took the wrong one would show.
CaughtPost caught(std::optional<std::string> reason, std::optional<std::string> quote) {
    return {.id = "1",
            .post = {.postId = "1",
                     .url = "u",
                     .handle = "ada",
                     .verified = false,
                     .text = "t",
                     .reposts = 4,
                     .bookmarks = 5},
            .relevance = MatchStrength::strong,
            .matchReason = reason,
            .sourceQuote = quote,
            .firstCaughtAt = Timestamp::fromSeconds(100),
            .lastCaughtAt = Timestamp::fromSeconds(100 + 86400)};
}

TEST(LeadDigestLead, ReasonPrefersSourceQuoteEvenWhenEmpty) {
    struct Row {
        std::optional<std::string> reason, quote, line;
    };
    // A present quote wins even when it is the empty string; the reason is used just when the
    // quote is nullopt.
    for (const auto& row : {Row{"why", "quote", "quote"}, Row{"why", std::nullopt, "why"},
                            Row{"why", "", ""}, Row{std::nullopt, std::nullopt, std::nullopt}}) {
        EXPECT_EQ(LeadDigestLead::make(caught(row.reason, row.quote)).matchReason, row.line);
    }
}

TEST(LeadDigestLead, CarriesFirstCatchAndOnlyItsCounts) {
    auto line = LeadDigestLead::make(caught(std::nullopt, std::nullopt));
    EXPECT_EQ(line.caughtAt, Timestamp::fromSeconds(100));
    EXPECT_EQ(testing::topLevelKeys(line),
              (std::vector<std::string>{"caughtAt", "handle", "postId", "text", "url"}));
}

TEST(LeadDigestRequest, EmptyObjectAndWindowStart) {
    EXPECT_EQ(CoreJSON::decode<LeadDigestRequest>("{}"), LeadDigestRequest{});
    EXPECT_THROW(CoreJSON::decode<LeadDigestRequest>(R"({"modes": ["weekly"]})"),
                 json::DecodeError);
    auto now = Timestamp::fromSeconds(10000);
    EXPECT_EQ(LeadDigestRequest{}.windowStart(now), std::nullopt);
    // 1.5 hours is 5400 seconds, so the window opens at 10000 - 5400 = 4600. In the next check an
    // explicit start of 7 overrides the hours.
    EXPECT_EQ(LeadDigestRequest{.sinceHours = 1.5}.windowStart(now), Timestamp::fromSeconds(4600));
    EXPECT_EQ((LeadDigestRequest{Timestamp::fromSeconds(7), 1.5}.windowStart(now)),
              Timestamp::fromSeconds(7));
    // A window of any size starts at a time that can still be written.
    for (double hours : {-2.562e9, 2.562e9, 1e300, -1e300}) {
        SCOPED_TRACE(hours);
        auto start = LeadDigestRequest{.sinceHours = hours}.windowStart(now);
        ASSERT_TRUE(start);
        EXPECT_TRUE(start->rfc3339());
        // Hours beyond the limit are clamped with their sign kept, so a negative value gives a
        // start after now.
        const double clamped = std::copysign(LeadDigestRequest::maxSinceHours, hours);
        EXPECT_EQ(*start, now.addingSeconds(-clamped * 3600));
    }
}

TEST(LeadDigestResult, EmptinessReadsTheCount) {
    LeadDigestSection section{
        "m", "M", MonitorEmailDelivery::digest, {LeadDigestLead::make(caught("r", std::nullopt))}};
    // The section holds a lead but the count is 0, and the count decides.
    EXPECT_TRUE((LeadDigestResult{true, Timestamp{}, std::nullopt, {section}, 0}.isEmpty()));
    EXPECT_FALSE((LeadDigestResult{true, Timestamp{}, std::nullopt, {}, 1}.isEmpty()));
    EXPECT_EQ(
        CoreJSON::encode(LeadDigestResult{true, Timestamp{}, std::nullopt, {}, 0}).find("since"),
        std::string::npos);
    const char* weekly =
        R"({"monitorId": "m", "monitorName": "M", "delivery": "weekly", "leads": []})";
    EXPECT_THROW(CoreJSON::decode<LeadDigestSection>(weekly), json::DecodeError);
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry
