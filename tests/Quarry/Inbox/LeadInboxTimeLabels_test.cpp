/*
 * Checks the short and the "ago" time labels against one fixed moment. Under a week, elapsed
 * seconds are cut down to whole minutes, hours or days; from 604'800 seconds on, both forms give
 * the same month and day in the zone last handed to DisplayZone::use. That zone is shared state,
 * so the date test sets it for each case and resets it at the end.
 */
#include "Quarry/Inbox/LeadInboxTimeLabels.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Quarry/Platform/DisplayZone.h"
#include "QuarryCore/Environment/QuarryEnvironment.h"

namespace quarry {
namespace {
namespace QUARRY_UNIT {

// 2026-05-28T23:30:00Z
constexpr std::int64_t nowSeconds = 1'780'011'000;

// elapsed counts seconds back from now; a negative one lies in the future and reads as now.
struct Case {
    double elapsed;
    const char* shortForm;
    const char* agoForm;
};

// Each threshold, one second either side, and the truncation inside a unit.
const std::vector<Case> thresholds = {
    {-3'600, "now", "just now"}, {0, "now", "just now"},    {59, "now", "just now"},
    {59.9, "now", "just now"},   {60, "1m", "1m ago"},      {61, "1m", "1m ago"},
    {90, "1m", "1m ago"},        {3'599, "59m", "59m ago"}, {3'600, "1h", "1h ago"},
    {3'601, "1h", "1h ago"},     {7'199, "1h", "1h ago"},   {86'399, "23h", "23h ago"},
    {86'400, "1d", "1d ago"},    {86'401, "1d", "1d ago"},  {604'799, "6d", "6d ago"},
};

Timestamp ago(double seconds) {
    return Timestamp::fromSeconds(nowSeconds).addingSeconds(-seconds);
}

TEST(LeadInboxTimeLabels, CountsUpToAWeekWithStrictThresholds) {
    const auto now = Timestamp::fromSeconds(nowSeconds);
    for (const auto& c : thresholds) {
        EXPECT_EQ(shortRelativeTime(ago(c.elapsed), now).toStdString(), c.shortForm) << c.elapsed;
        EXPECT_EQ(relativeTimeAgo(ago(c.elapsed), now).toStdString(), c.agoForm) << c.elapsed;
    }
}

TEST(LeadInboxTimeLabels, FromAWeekOnTheDateInTheCurrentTimeZone) {
    struct DateCase {
        const char* zone;
        double elapsed;
        const char* date;
    };
    // A week back is 2026-05-21T23:30:00Z: still the 21st in UTC, already the 22nd in Tokyo.
    const std::vector<DateCase> cases = {
        {"UTC", 604'800, "May 21"},
        {"UTC", 604'801, "May 21"},
        {"UTC", 604'800 + 23.5 * 3'600, "May 21"},
        {"UTC", 604'800 + 23.5 * 3'600 + 1, "May 20"},
        {"Asia/Tokyo", 604'800, "May 22"},
        {"Asia/Tokyo", 604'801, "May 22"},
        {"Asia/Tokyo", 604'800 + 8.5 * 3'600, "May 22"},
        {"Asia/Tokyo", 604'800 + 8.5 * 3'600 + 1, "May 21"},
        // Over a year back: no year.
        {"UTC", 400 * 86'400.0, "Apr 23"},
    };
    // Now is 23:30 in UTC, so 23.5 hours past the week reaches midnight and one second more is May
    // 20. Tokyo is nine hours ahead, at 08:30, so its date turns after 8.5 hours.
    const auto now = Timestamp::fromSeconds(nowSeconds);
    for (const auto& c : cases) {
        // The label functions take no zone, so it must be set before they are called.
        DisplayZone::use(QuarryEnvironment({{"TZ", c.zone}}));
        EXPECT_EQ(shortRelativeTime(ago(c.elapsed), now).toStdString(), c.date)
            << c.zone << " " << c.elapsed;
        EXPECT_EQ(relativeTimeAgo(ago(c.elapsed), now).toStdString(), c.date)
            << c.zone << " " << c.elapsed;
    }
    // Keeps the last case's zone from reaching tests that run later in this process.
    DisplayZone::use(QuarryEnvironment());
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry
