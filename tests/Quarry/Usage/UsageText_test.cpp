/*
 * Pins the exact wording of the usage screen's money amounts, savings sentence and savings note.
 * Each test runs a table of inputs through free functions that take a number or a report and
 * return text or a yes/no, so no backend or clock is needed.
 */
#include "Quarry/Usage/UsageText.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace quarry {
namespace {
namespace QUARRY_UNIT {

// Value-initialised, so a test sets only the fields its sentence or card depends on.
UsageStatsReport report(UsageTimeRange range) {
    UsageStatsReport r{};
    r.timeRange = range;
    return r;
}

// The cent limit is checked before rounding: 0.0099 would round to $0.01 but reads <$0.01, while
// exactly 0.01 reads $0.01. Zero is its own case and reads $0.00.
TEST(UsageText, MoneyHasTwoDecimalsWithoutGroupingAndSubCentAmountsReadLessThanACent) {
    const std::vector<std::pair<double, std::string>> cases = {
        {0, "$0.00"},       {0.005, "<$0.01"}, {0.0099, "<$0.01"},           {0.01, "$0.01"},
        {250.5, "$250.50"}, {12, "$12.00"},    {1234567.891, "$1234567.89"}, {0.0000001, "<$0.01"},
    };
    for (const auto& [usd, text] : cases) EXPECT_EQ(moneyText(usd), text) << usd;
}

TEST(UsageText, TheSavingsSentenceNamesTheXApiPostsOnlyWhenAnyWereBilled) {
    struct Case {
        double value;
        std::int64_t billed;
        double billedUsd;
        std::string sentence;
    };
    const std::vector<Case> cases = {
        {12, 0, 0,
         "You'd pay $12.00 at X's direct search rate \u2014 covered by your Grok access."},
        {0.004, 0, 0,
         "You'd pay <$0.01 at X's direct search rate \u2014 covered by your Grok access."},
        {12, 400, 2,
         "You'd pay $12.00 at X's rate. 400 posts went through your X API key ($2.00)."},
        {0.5, 1, 0, "You'd pay $0.50 at X's rate. 1 post went through your X API key ($0.00)."},
        {3, 12000, 60,
         "You'd pay $3.00 at X's rate. 12000 posts went through your X API key ($60.00)."},
    };
    for (const auto& c : cases) {
        auto r = report(UsageTimeRange::today);
        r.estimatedValueUsd = c.value;
        // The post count picks the sentence, not the cost: 1 post at $0 still gets the billed
        // wording, in the singular.
        r.xApiPostsBilled = c.billed;
        r.xApiEstimatedUsd = c.billedUsd;
        EXPECT_EQ(savingsSentence(r), c.sentence) << c.billed;
    }
}

TEST(UsageText, SavingsShowOnlyForTodaysRangesAboveATenthOfACentAndTheOthersCarryTheNote) {
    const std::string note =
        "Grok CLI savings are shown for Today and Last 24h only \u2014 X API counters reset daily.";
    // Goes through every range, so one added to the enum is expected to hide the card and carry
    // the note until this test says otherwise.
    for (const auto range : allCases<UsageTimeRange>()) {
        const bool todays = range == UsageTimeRange::today || range == UsageTimeRange::last24Hours;
        for (const auto& [savings, shown] : std::vector<std::pair<double, bool>>{
                 {0.005, true}, {10, true}, {0.001, false}, {0, false}}) {
            auto r = report(range);
            r.grokSavingsUsd = savings;
            // Both conditions must hold: 0.005 shows the card for today, though as money it reads
            // <$0.01, but not for last week.
            EXPECT_EQ(showsSavingsCard(r), todays && shown) << rawValue(range) << savings;
        }
        EXPECT_EQ(savingsRangeNote(report(range)), todays ? "" : note) << rawValue(range);
    }
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry
