/*
 * Pins the arithmetic behind a token statistics report: token estimates, time per post, the ratio
 * of catalogue to payload size, and the recommendations drawn from them. One report has a
 * "default_cards" sample and one lacks it, so that the ratio is seen both present and absent, in
 * memory and in JSON.
 */
#include <gtest/gtest.h>

#include "QuarryCore/Agent/AgentTokenStatsReport.h"
#include "QuarryCore/JSON/CoreJSON.h"
#include "tests/support/RoundTrip.h"

namespace quarry {
namespace {
namespace QUARRY_UNIT {

std::map<std::string, std::string> defaults() {
    return {{"monitor_feed_mcp_limit", "5"},
            {"monitor_feed_engine_limit", "20"},
            {"lead_inbox_limit", "50"}};
}

TEST(AgentTokenStats, TokenEstimatesAndBenchmarks) {
    // An estimate is a quarter of the bytes, rounded down, but at least 1: 11 bytes give 2 tokens,
    // and 3 bytes give 1 instead of 0.
    for (auto [bytes, tokens] : std::vector<std::pair<std::int64_t, std::int64_t>>{
             {0, 1}, {3, 1}, {7, 1}, {8, 2}, {11, 2}, {12, 3}})
        EXPECT_EQ(ToolPayloadSample::measured("t", "l", bytes).estimatedTokens, tokens) << bytes;
    // With no posts the time per post is 0 and no division by zero takes place.
    EXPECT_EQ(AgentProjectionBenchmark::measured(0, 12.0).msPerPost, 0.0);
    EXPECT_EQ(AgentProjectionBenchmark::measured(4, 10.0).msPerPost, 2.5);
}

TEST(AgentTokenStats, DerivedFields) {
    auto sample = [](std::string label, std::int64_t bytes) {
        return ToolPayloadSample::measured("monitor_feed", std::move(label), bytes);
    };
    const auto quick =
        AgentProjectionBenchmark::measured(1000, 50.0); // exactly 50 ms, 0.05 ms each
    auto report = AgentTokenStatsReport::make(
        Timestamp::fromSeconds(100), 250,
        {sample("a", 5), sample("default_cards", 1000), sample("b", 5), sample("c", 9)},
        AgentProjectionBenchmark::measured(100, 1.0), quick, defaults());
    // The ratio divides the catalogue's 250 bytes by the 1000 of the "default_cards" sample; the
    // other samples play no part.
    EXPECT_EQ(report.catalogToPayloadRatio, 0.25);
    EXPECT_TRUE(report.slice7LazySchemasRecommended);
    // The benchmark of exactly 50 ms must not trigger this yet; the second report below takes 50.1
    // ms for the same 1000 posts and does.
    EXPECT_FALSE(report.slice3DeckRecommended);
    EXPECT_EQ(report.catalogEstimatedTokens, 62);
    std::vector<std::string> order;
    for (const auto& s : report.fattestReads) order.push_back(s.label);
    // Largest first; "a" and "b" tie at 5 bytes and keep this order.
    EXPECT_EQ(order, (std::vector<std::string>{"default_cards", "c", "a", "b"}));
    testing::expectRoundTrip(report, "report");
    // This needs the report with a ratio, because an absent ratio is left out of the JSON
    // altogether.
    testing::expectWritesEveryKey(report, "report");

    std::vector<ToolPayloadSample> eight;
    for (int i = 0; i < 8; ++i) eight.push_back(sample("s" + std::to_string(i), i));
    auto noCards = AgentTokenStatsReport::make(
        Timestamp::fromSeconds(100), 250, eight, AgentProjectionBenchmark::measured(100, 1.0),
        AgentProjectionBenchmark::measured(1000, 50.1), defaults());
    // Eight samples of 0 to 7 bytes are cut to the five largest, so "s7" leads.
    EXPECT_EQ(noCards.fattestReads.size(), 5u);
    EXPECT_EQ(noCards.fattestReads.front().label, "s7");
    EXPECT_EQ(noCards.catalogToPayloadRatio, std::nullopt);
    EXPECT_FALSE(noCards.slice7LazySchemasRecommended);
    EXPECT_TRUE(noCards.slice3DeckRecommended);
    auto text = CoreJSON::encode(noCards);
    EXPECT_EQ(text.find("catalogToPayloadRatio"), std::string::npos);
    EXPECT_EQ(CoreJSON::decode<AgentTokenStatsReport>(text), noCards);

    // A "default_cards" sample of zero bytes counts like a missing one, since nothing can be
    // divided by it.
    EXPECT_EQ(AgentTokenStatsReport::ratio(250, {sample("default_cards", 0)}), std::nullopt);
    auto v = CoreJSON::toValue(report);
    // Only the optional ratio may be absent from the JSON; without this list decoding fails.
    v.as_object().erase("fattestReads");
    EXPECT_THROW(CoreJSON::fromValue<AgentTokenStatsReport>(v), json::DecodeError);
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry
