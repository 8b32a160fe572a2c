/*
 * Covers the stored health snapshot, the gate decision that wraps it and the names of the call
 * kinds. The snapshot is lenient about absence, since missing and null keys fall back to the fresh
 * state, but strict about types. Its two ways in differ on purpose in these tests: decoding keeps
 * negative counters as stored, while make lifts the day counters to zero. The gate decision
 * demands its own keys even though the snapshot inside it may be an empty object.
 */
#include <cmath>

#include <gtest/gtest.h>

#include "QuarryCore/Grok/GrokCallKind.h"
#include "QuarryCore/Grok/GrokHealthGateDecision.h"
#include "QuarryCore/JSON/CoreJSON.h"
#include "tests/support/RoundTrip.h"

namespace quarry {
namespace {
namespace QUARRY_UNIT {

const Timestamp kAt = Timestamp::fromSeconds(1767225600);

// The arguments go to make by position. The fixed -3 and -4 land in day counters that are expected
// to come out as 0, and the fixed -1 in the quota failure count, which is expected to survive.
GrokHealthSnapshot made(std::int64_t calls, std::int64_t turns, std::int64_t failures, double usd) {
    return GrokHealthSnapshot::make(false, false, failures, -1, calls, turns, {}, -3, kAt,
                                    std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                    std::nullopt, std::nullopt, std::nullopt, kAt, -4, usd,
                                    std::nullopt);
}

TEST(GrokHealthSnapshot, EmptyObjectIsTheFreshStateAtDecodeTime) {
    // The clock is read on both sides of the decode because an empty object takes the current
    // time; the exact value cannot be known, only that it lies between the two readings. That
    // callsDayStart equals updatedAt shows that both hold the same instant.
    const Timestamp before = Timestamp::now();
    auto s = CoreJSON::decode<GrokHealthSnapshot>("{}");
    const Timestamp after = Timestamp::now();
    EXPECT_EQ(s.callsDayStart, s.updatedAt);
    EXPECT_GE(s.updatedAt, before);
    EXPECT_LE(s.updatedAt, after);
    EXPECT_EQ(s, GrokHealthSnapshot::fresh(s.updatedAt));

    // Nulls read like missing keys.
    auto n = CoreJSON::decode<GrokHealthSnapshot>(
        R"({"circuitOpen":null,"callsToday":null,"lastFailureCode":null,"callsByKindToday":null,)"
        R"("updatedAt":"2026-01-01T00:00:00Z"})");
    EXPECT_FALSE(n.circuitOpen);
    EXPECT_EQ(n.callsToday, 0);
    EXPECT_FALSE(n.lastFailureCode);
    EXPECT_TRUE(n.callsByKindToday.empty());
    EXPECT_EQ(n.updatedAt, kAt);
}

TEST(GrokHealthSnapshot, DecodingTakesValuesAsStored) {
    auto s = CoreJSON::decode<GrokHealthSnapshot>(
        R"({"callsToday":-5,"xApiEstimatedUsdToday":-0.5,"consecutiveFailures":-2,)"
        R"("callsByKindToday":{"search":2},"unknown":true})");
    EXPECT_EQ(s.callsToday, -5);
    EXPECT_EQ(s.xApiEstimatedUsdToday, -0.5);
    EXPECT_EQ(s.consecutiveFailures, -2);
    EXPECT_EQ(s.callsByKindToday.at("search"), 2);

    // One wrong type or form each: text for a number, a number for a time, text for a flag, a
    // fraction for a count, a time with a fraction of a second, and an array in place of the
    // object.
    const char* bad[] = {R"({"callsToday":"3"})",
                         R"({"callsDayStart":12})",
                         R"({"circuitOpen":"false"})",
                         R"({"callsToday":1.5})",
                         R"({"lastSuccessAt":"2026-01-01T00:00:00.5Z"})",
                         "[]"};
    for (const char* text : bad)
        EXPECT_THROW(CoreJSON::decode<GrokHealthSnapshot>(text), json::DecodeError) << text;
}

TEST(GrokHealthSnapshot, ConstructorClampsOnlyTheDayCounters) {
    auto s = made(-5, -1, -2, -0.01);
    EXPECT_EQ(s.callsToday, 0);
    EXPECT_EQ(s.agentTurnsToday, 0);
    EXPECT_EQ(s.estimatedInputCharsToday, 0);
    EXPECT_EQ(s.xApiReadsToday, 0);
    EXPECT_EQ(s.xApiEstimatedUsdToday, 0);
    EXPECT_EQ(s.consecutiveFailures, -2);
    EXPECT_EQ(s.consecutiveQuotaFailures, -1);
    // NaN fails every ordered comparison, so a clamp written the wrong way round would let it
    // through; it must end up as 0 as well.
    EXPECT_EQ(made(0, 0, 0, std::nan("")).xApiEstimatedUsdToday, 0);
    EXPECT_EQ(made(0, 0, 0, 0.25).xApiEstimatedUsdToday, 0.25);
    s.callsToday = -7; // plain assignment stores what it is given
    EXPECT_EQ(s.callsToday, -7);
}

TEST(GrokHealthSnapshot, EffectiveBillableTurns) {
    // The larger of calls and agent turns counts: 9 turns outweigh 4 calls, and 5 calls outweigh 2
    // turns.
    EXPECT_EQ(made(4, 9, 0, 0).effectiveBillableTurns(), 9);
    EXPECT_EQ(made(5, 2, 0, 0).effectiveBillableTurns(), 5);
}

TEST(GrokHealthSnapshot, FreshStateWritesTwelveKeys) {
    // The optional fields of a fresh snapshot are empty and leave no key, whereas zero counters,
    // false flags and the empty map are written.
    EXPECT_EQ(quarry::testing::topLevelKeys(GrokHealthSnapshot::fresh(kAt)),
              (std::vector<std::string>{"agentTurnsToday", "callsByKindToday", "callsDayStart",
                                        "callsToday", "circuitOpen", "consecutiveFailures",
                                        "consecutiveQuotaFailures", "estimatedInputCharsToday",
                                        "quotaBlocked", "updatedAt", "xApiEstimatedUsdToday",
                                        "xApiReadsToday"}));
}

TEST(GrokHealthGateDecision, ReadingIsStrictOutsideTheSnapshot) {
    auto d = CoreJSON::decode<GrokHealthGateDecision>(R"({"allowed":true,"snapshot":{}})");
    EXPECT_TRUE(d.allowed);
    EXPECT_FALSE(d.reason);
    EXPECT_EQ(quarry::testing::topLevelKeys(d), (std::vector<std::string>{"allowed", "snapshot"}));
    EXPECT_THROW(CoreJSON::decode<GrokHealthGateDecision>(R"({"snapshot":{}})"), json::DecodeError);
    EXPECT_THROW(CoreJSON::decode<GrokHealthGateDecision>(R"({"allowed":true})"),
                 json::DecodeError);
    // The lenient snapshot still refuses a wrong type, and that failure takes the whole decision
    // with it.
    EXPECT_THROW(CoreJSON::decode<GrokHealthGateDecision>(
                     R"({"allowed":true,"snapshot":{"callsToday":"x"}})"),
                 json::DecodeError);
}

TEST(GrokCallKind, RawValues) {
    EXPECT_EQ(enumFromRaw<GrokCallKind>("liveness"), GrokCallKind::liveness);
    EXPECT_FALSE(enumFromRaw<GrokCallKind>("Liveness"));
    // Being constexpr, the list must be available at compile time. The size and both ends are
    // pinned, so adding a kind or moving the first or last one shows up here.
    constexpr auto all = allCases<GrokCallKind>();
    EXPECT_EQ(all.size(), 9u);
    EXPECT_EQ(all.front(), GrokCallKind::search);
    EXPECT_EQ(all.back(), GrokCallKind::other);
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry
