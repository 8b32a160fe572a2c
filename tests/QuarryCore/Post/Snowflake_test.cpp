/*
 * Checks the conversion between post ids and times, and the test for which of two ids is newer. An
 * id holds milliseconds since a fixed epoch above its lowest 22 bits, so reading shifts right and
 * building a lower bound shifts left. Bad ids give no time, and times out of range give the id
 * "0".
 */
#include <gtest/gtest.h>

#include "QuarryCore/Post/Snowflake.h"

namespace quarry {
namespace {
namespace QUARRY_UNIT {

// The result is dereferenced unchecked, so pass only valid RFC 3339 text.
Timestamp at(const char* text) {
    return *Timestamp::parseRFC3339(text);
}

TEST(Snowflake, TimestampOfIds) {
    struct Case {
        const char* id;
        std::optional<std::int64_t> ms;
    };
    // 4194304 is 2 to the power 22, hence one millisecond. The shift rounds down, so -1 falls one
    // millisecond before the epoch. 18446744073709551616 is 2 to the power 64 and must be refused,
    // not wrapped to 0.
    const Case cases[] = {
        {"1800000000000000000", 1717988417039},
        {"+4194304", Snowflake::epochMs + 1},
        {"-1", Snowflake::epochMs - 1},
        {"0", Snowflake::epochMs},
        {"9223372036854775807", (INT64_MAX >> 22) + Snowflake::epochMs},
        {"-9223372036854775808", (INT64_MIN >> 22) + Snowflake::epochMs},
        {"", std::nullopt},
        {"12a", std::nullopt},
        {" 123", std::nullopt},
        {"+", std::nullopt},
        {"18446744073709551616", std::nullopt},
        {"9223372036854775808", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(Snowflake::timestampMs(c.id), c.ms) << c.id;
}

TEST(Snowflake, LowerBoundIds) {
    const Timestamp epoch = Timestamp::fromMilliseconds(Snowflake::epochMs);
    EXPECT_EQ(Snowflake::lowerBoundId(at("2025-01-01T00:00:00Z")), "1874244142494646272");
    EXPECT_EQ(Snowflake::lowerBoundId(epoch), "0");
    EXPECT_EQ(Snowflake::lowerBoundId(epoch + std::chrono::milliseconds(1)), "4194304");
    // The last offset that gets an id of its own: 2199023255550 x 4194304 = 9223372036846387200.
    // One millisecond later the answer is "0", as for times before the epoch.
    const Timestamp last = Timestamp::fromMilliseconds(Snowflake::epochMs + 2199023255550);
    EXPECT_EQ(*last.rfc3339(), "2080-07-10T17:30:30Z");
    EXPECT_EQ(Snowflake::lowerBoundId(last), "9223372036846387200");
    EXPECT_EQ(Snowflake::lowerBoundId(last + std::chrono::milliseconds(1)), "0");
    EXPECT_EQ(Snowflake::lowerBoundId(Timestamp::fromSeconds(0)), "0");
    // Half a millisecond rounds away from zero.
    EXPECT_EQ(Snowflake::lowerBoundId(epoch + std::chrono::microseconds(1500)), "8388608");
    // 1.499 ms rounds to 1, while 1.5 ms above rounds to 2 and gives 2 x 4194304.
    EXPECT_EQ(Snowflake::lowerBoundId(epoch + std::chrono::microseconds(1499)), "4194304");

    // The lower bound leaves the low 22 bits zero, so reading it back returns the exact
    // millisecond.
    for (std::int64_t ms :
         {Snowflake::epochMs + 1, std::int64_t{1717988417039}, std::int64_t{1893456000123}}) {
        auto id = Snowflake::lowerBoundId(Timestamp::fromMilliseconds(ms));
        EXPECT_EQ(Snowflake::timestampMs(id), ms);
    }
}

TEST(Snowflake, IsNewerComparesAsText) {
    struct Case {
        const char* candidate;
        std::optional<std::string> other;
        bool newer;
    };
    // No other id and an empty one both make the candidate newer, while equal ids don't. "1000"
    // must beat "999", which plain alphabetical order would get wrong. Letters are compared as
    // well, without an error.
    const Case cases[] = {
        {"200", std::nullopt, true}, {"200", "", true},     {"1000", "999", true},
        {"999", "1000", false},      {"123", "123", false}, {"124", "123", true},
        {"0999", "1000", false},     {"abc", "abd", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Snowflake::isNewer(c.candidate, c.other), c.newer) << c.candidate;
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry
