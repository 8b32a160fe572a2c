/*
 * Checks the usage figures from several sides: price estimates, the time ranges they cover, the
 * count of keywords in a query, and the JSON form of the finished report. Ranges are worked out
 * against a fixed New York calendar and a fixed moment, so the results do not depend on the
 * machine's clock or zone.
 */
#include <gtest/gtest.h>

#include "QuarryCore/JSON/CoreJSON.h"
#include "QuarryCore/Time/LocalCalendar.h"
#include "QuarryCore/Usage/MonitorOperatorAnalysis.h"
#include "QuarryCore/Usage/UsageStatsReport.h"
#include "QuarryCore/Usage/UsageValueEstimator.h"
#include "tests/support/RoundTrip.h"

namespace quarry {
namespace {
namespace QUARRY_UNIT {

Timestamp utc(const char* text) {
    return *Timestamp::parseRFC3339(text);
}

TEST(UsageValueEstimator, PricesAndCostPerLead) {
    // A negative count costs nothing instead of giving a negative price. Otherwise each unit costs
    // 0.005, so 1000 units give 5.0.
    EXPECT_EQ(UsageValueEstimator::estimatedUsd(-5), 0.0);
    EXPECT_EQ(UsageValueEstimator::estimatedUsd(1000), 5.0);
    EXPECT_EQ(UsageValueEstimator::estimatedUsd(40), 40 * 0.005);
    // With no leads there is no value at all, which avoids dividing by zero and keeps "unknown"
    // apart from a cost of 0.
    EXPECT_FALSE(UsageValueEstimator::costPerLead(1.0, 0));
    EXPECT_EQ(UsageValueEstimator::costPerLead(1.0, 4), 0.25);
}

TEST(UsageTimeRange, LabelsRawValuesAndSavingsSupport) {
    EXPECT_EQ(label(UsageTimeRange::last24Hours), "Last 24h");
    EXPECT_EQ(label(UsageTimeRange::lastMonth), "Last month");
    // Raw values are the enumerator names, so "lastWeek" is accepted and the capitalised "Today"
    // is not.
    EXPECT_FALSE(enumFromRaw<UsageTimeRange>("Today"));
    EXPECT_EQ(enumFromRaw<UsageTimeRange>("lastWeek"), UsageTimeRange::lastWeek);
    EXPECT_TRUE(supportsGrokSavingsEstimate(UsageTimeRange::today));
    EXPECT_TRUE(supportsGrokSavingsEstimate(UsageTimeRange::last24Hours));
    EXPECT_FALSE(supportsGrokSavingsEstimate(UsageTimeRange::yesterday));
    EXPECT_EQ(allCases<UsageTimeRange>().size(), 5u);
}

TEST(UsageTimeRange, IntervalsFollowTheLocalCalendarOnlyForTodayAndYesterday) {
    const LocalCalendar newYork("America/New_York");
    const auto interval = [&](UsageTimeRange range, Timestamp now) {
        // The qualifier is needed because the lambda has the same name and would hide the
        // function.
        return quarry::interval(range, now, newYork);
    };
    // 00:30 on 10 March 2025, the day after clocks went forward.
    const Timestamp now = utc("2025-03-10T04:30:00Z");
    // Local midnight is 04:00 UTC, as New York is four hours behind after the change. The end is
    // one second past now.
    EXPECT_EQ(interval(UsageTimeRange::today, now),
              (UsageInterval{utc("2025-03-10T04:00:00Z"), utc("2025-03-10T04:30:01Z")}));
    // Yesterday was 23 hours long and ends at the start of today, not now.
    EXPECT_EQ(interval(UsageTimeRange::yesterday, now),
              (UsageInterval{utc("2025-03-09T05:00:00Z"), utc("2025-03-10T04:00:00Z")}));
    // The other ranges subtract fixed spans of elapsed time: 7 days, 24 hours and 30 days back
    // from 04:30 UTC. The clock change therefore does not shift their UTC time of day.
    EXPECT_EQ(interval(UsageTimeRange::lastWeek, now).start, utc("2025-03-03T04:30:00Z"));
    EXPECT_EQ(interval(UsageTimeRange::last24Hours, now).start, utc("2025-03-09T04:30:00Z"));
    EXPECT_EQ(interval(UsageTimeRange::lastMonth, now).start, utc("2025-02-08T04:30:00Z"));
    EXPECT_EQ(interval(UsageTimeRange::lastMonth, now).end, utc("2025-03-10T04:30:01Z"));
}

TEST(MonitorOperatorAnalysis, CountsQuotedPhrasesAndGroupTerms) {
    // Repeats are counted once whatever their case, so "(a OR b) (b OR c)" gives 3. Bare words
    // outside a group add nothing, as "crm lang:en" shows, and neither do excluded terms or those
    // with an operator such as from:. Only a capital OR separates terms, so "(a or b)" gives 1.
    const std::pair<std::optional<std::string>, std::int64_t> cases[] = {
        {std::nullopt, 0},
        {" \n ", 0},
        {"lang:en", 0},
        {"crm lang:en", 0},
        {"(crm OR \"crm tool\" OR -spam OR from:vendor) lang:en", 2},
        {"(\"crm tool\" OR CRM OR crm)", 2},
        {"(\"Pipeline\" OR pipeline)", 1},
        {"\"Pipeline\" \"pipeline\"", 1},
        {"(a OR b) (b OR c)", 3},
        {"(a or b)", 1},
        {"-\"not this\" (x OR (y OR z))", 3},
        {"\"\"quoted\"", 1},
        {"()", 0},
    };
    for (const auto& [query, count] : cases)
        EXPECT_EQ(MonitorOperatorAnalysis::keywordCount(query), count) << query.value_or("(none)");
}

TEST(UsageRecords, RoundTripAndOptionalCostPerLead) {
    // The values are positional, so a field added or moved in the struct shifts their meaning
    // here. This row leaves the last, optional cost empty; the next one fills it.
    UsageMonitorRow bare{"m1", "Shops", MonitorDraftBreadth::tight, 2, 40, 0, 3, 0.2, std::nullopt};
    UsageMonitorRow full{"m2", "CRM", MonitorDraftBreadth::broad, 0, 40, 4, 1, 0.2, 0.05};
    testing::expectRoundTrip(bare, "UsageMonitorRow minimal");
    testing::expectRoundTrip(full, "UsageMonitorRow full");
    const Timestamp t = utc("2025-03-01T14:05:09Z");
    UsageStatsReport report{t,
                            UsageTimeRange::today,
                            t,
                            t,
                            t,
                            80,
                            4,
                            4,
                            0.4,
                            0,
                            0,
                            0.4,
                            true,
                            {full, bare},
                            std::string(UsageValueEstimator::standardFooter)};
    // Zeros and an empty row list must survive the trip as well as real figures do.
    testing::expectRoundTrip(
        UsageStatsReport{
            t, UsageTimeRange::yesterday, t, t, t, 0, 0, 0, 0, 0, 0, 0, false, {}, "f"},
        "UsageStatsReport minimal");
    testing::expectRoundTrip(report, "UsageStatsReport full");
    // An empty optional is left out of the JSON altogether, not written as null.
    EXPECT_EQ(CoreJSON::encode(bare).find("costPerLeadUsd"), std::string::npos);
    auto object = CoreJSON::toValue(report).as_object();
    // The footer is required: a report without this key must fail to decode and not fall back to a
    // default.
    object.erase("footerNote");
    EXPECT_FALSE(CoreJSON::tryDecode<UsageStatsReport>(CoreJSON::write(object)));
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry
