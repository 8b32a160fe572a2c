/*
 * Tests how the availability of Grok, an API key and the configured mode decide which backend
 * harvests, and how that choice shapes the overall health status. HarvestFallbackStatus::make
 * picks the backend, and GrokHealthStatus::make takes its result together with a snapshot and an
 * estimate to decide whether monitors are paused and whether the user gets a message. The last
 * test turns to the JSON form, where optional parts may vanish or be null but the remaining keys
 * must be there.
 */
#include <gtest/gtest.h>

#include "QuarryCore/Grok/GrokHealthStatus.h"
#include "QuarryCore/JSON/CoreJSON.h"
#include "tests/support/RoundTrip.h"

namespace quarry {
namespace {
namespace QUARRY_UNIT {

TEST(HarvestFallbackStatus, ActiveBackend) {
    struct Case {
        bool grok, key;
        XAPIMode mode;
        bool xApi;
        std::optional<std::string> backend;
    };
    // The key makes the second backend available unless the mode is disabled. When both are
    // available, "always" prefers "x-api" and "fallback" prefers "grok". When one is missing the
    // other is used in either mode, and with neither there is no backend at all.
    const Case cases[] = {
        {true, true, XAPIMode::always, true, "x-api"},
        {false, true, XAPIMode::always, true, "x-api"},
        {true, false, XAPIMode::always, false, "grok"},
        {true, true, XAPIMode::fallback, true, "grok"},
        {false, true, XAPIMode::fallback, true, "x-api"},
        {false, false, XAPIMode::fallback, false, std::nullopt},
        {false, true, XAPIMode::disabled, false, std::nullopt},
        {true, true, XAPIMode::disabled, false, "grok"},
    };
    for (const auto& c : cases) {
        auto s = HarvestFallbackStatus::make(c.grok, c.key, c.mode);
        // Names the mode and the inputs that are on, so a failing row can be told apart, for
        // example as its mode followed by " grok key".
        SCOPED_TRACE(std::string(rawValue(c.mode)) + (c.grok ? " grok" : "") +
                     (c.key ? " key" : ""));
        EXPECT_EQ(s.grokAvailable, c.grok);
        EXPECT_EQ(s.xApiAvailable, c.xApi);
        EXPECT_EQ(s.activeBackend, c.backend);
        EXPECT_EQ(s.xApiMode, rawValue(c.mode));
    }
}

TEST(GrokHealthStatus, PausedOnlyWhenNothingCanHarvest) {
    const auto snapshot = GrokHealthSnapshot::fresh(Timestamp::fromSeconds(1767225600));
    const auto estimate = GrokCostEstimate::make({}, false, 2);
    // With no Grok and no key there is no active backend, so monitors pause and the message tells
    // the user both ways out. The true argument comes back as recentQuotaLikeFailures.
    auto paused =
        GrokHealthStatus::make(snapshot, estimate, false, true,
                               HarvestFallbackStatus::make(false, false, XAPIMode::fallback));
    EXPECT_TRUE(paused.monitorsPaused);
    EXPECT_FALSE(paused.harvestFallback->activeBackend);
    EXPECT_EQ(paused.userMessage,
              "Grok credits are used up or unavailable. Add credits in Grok, or connect your X API "
              "key in Settings \u2014 $5 for 1,000 search results at X's direct rate.");
    EXPECT_EQ(paused.grokUsageURL, GrokHealthStatus::defaultUsageURL);
    EXPECT_TRUE(paused.recentQuotaLikeFailures);

    // Either backend alone keeps the monitors running and leaves the message empty: Grok with the
    // other route disabled, or the key with Grok unavailable.
    for (auto fallback : {HarvestFallbackStatus::make(true, false, XAPIMode::disabled),
                          HarvestFallbackStatus::make(false, true, XAPIMode::fallback)}) {
        auto running = GrokHealthStatus::make(snapshot, estimate, false, false, fallback);
        EXPECT_FALSE(running.monitorsPaused);
        EXPECT_FALSE(running.userMessage);
    }
}

TEST(GrokHealthStatus, OptionalPartsAreLeftOut) {
    GrokHealthStatus status{GrokHealthSnapshot::fresh(Timestamp::fromSeconds(1767225600)),
                            GrokCostEstimate::make({}, false, 2),
                            false,
                            false,
                            false,
                            std::nullopt,
                            std::string(GrokHealthStatus::defaultUsageURL),
                            std::nullopt};
    EXPECT_EQ(quarry::testing::topLevelKeys(status),
              (std::vector<std::string>{"economyMode", "estimate", "grokUsageURL", "monitorsPaused",
                                        "recentQuotaLikeFailures", "snapshot"}));
    EXPECT_EQ(CoreJSON::decode<GrokHealthStatus>(CoreJSON::encode(status)), status);
    auto value = CoreJSON::toValue(status);
    // An explicit null must read the same as the missing key, so the value still equals the status
    // it came from.
    value.as_object()["userMessage"] = nullptr;
    value.as_object()["harvestFallback"] = nullptr;
    EXPECT_EQ(CoreJSON::fromValue<GrokHealthStatus>(value), status);
    // The usage address has a default constant in the code, but decoding does not fill it in:
    // without the key the status is refused.
    value.as_object().erase("grokUsageURL");
    EXPECT_THROW(CoreJSON::fromValue<GrokHealthStatus>(value), json::DecodeError);
    EXPECT_THROW(
        CoreJSON::decode<HarvestFallbackStatus>(R"({"grokAvailable":true,"xApiAvailable":false})"),
        json::DecodeError);
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry
