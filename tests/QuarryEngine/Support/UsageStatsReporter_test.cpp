/*
 * Checks how usage figures are worked out from harvest statistics, today's X API reads and the
 * configured mode. sources() bundles stub callbacks with fixed answers and a UTC environment;
 * UsageStatsReporter::report() takes them with a range and a fixed now, and the tests compare
 * totals, rows and period bounds. The expected values rest on 0.005 dollars per scanned post. The
 * final test swaps the mode stub for a preferences file in a temporary home, so the report then
 * depends on what is on disk.
 */
#include <gtest/gtest.h>

#include "QuarryCore/JSON/CoreJSON.h"
#include "QuarryCore/Usage/UsageValueEstimator.h"
#include "QuarryEngine/Platform/Files.h"
#include "QuarryEngine/Support/UsageStatsReporter.h"
#include "tests/support/TemporaryHome.h"

namespace quarry {
namespace {
namespace QUARRY_UNIT {

const Timestamp now = *Timestamp::parseRFC3339("2025-03-10T15:00:00Z");

// The parameters come in another order than the fields they fill: strong is written before
// harvested. A change to the field order of HarvestMonitorStats has to be matched here by
// position.
HarvestMonitorStats row(std::string id, std::int64_t harvested, std::int64_t strong,
                        std::int64_t calls) {
    return {id, "Monitor " + id, 1, 0, calls, 0, strong, harvested, ""};
}

Monitor monitor(std::string id, std::optional<MonitorDraftBreadth> breadth,
                std::optional<std::string> operators) {
    Monitor m{};
    m.id = std::move(id);
    m.breadth = breadth;
    m.operators = std::move(operators);
    return m;
}

UsageStatsReporter::Sources sources(std::vector<HarvestMonitorStats> rows, std::int64_t calls,
                                    UsageStatsReporter::XApiToday today, std::string mode,
                                    std::vector<Monitor> monitors = {}) {
    UsageStatsReporter::Sources s;
    s.harvestStats = [=](Timestamp, Timestamp, Timestamp) {
        HarvestStatsReport report{};
        report.perMonitor = rows;
        report.totalSearchCallsExecuted = calls;
        return report;
    };
    s.monitors = [=] { return monitors; };
    s.xApiToday = [=] { return today; };
    s.xApiMode = [=] { return enumFromRaw<XAPIMode>(mode).value_or(XAPIMode::disabled); };
    // The days of the report are UTC's.
    s.environment = QuarryEnvironment({{"TZ", "UTC"}});
    return s;
}

TEST(UsageStatsReporter, XApiFiguresAndGrokSavings) {
    struct Case {
        const char* label;
        UsageTimeRange range;
        std::int64_t posts;
        UsageStatsReporter::XApiToday today;
        std::string mode;
        std::int64_t billed;
        double xApiUsd, savings, value;
        // True in the disabled and fallback cases. With always it takes posts beyond the billed
        // ones in a range that has X API figures: 200 against 50 gives true, 200 against 200
        // false, and yesterday stays false.
        bool usingGrok;
    };
    // Billed posts are today's reads capped at the scanned posts, and the cost is not scaled down
    // with them: 200 scanned and 500 read gives 200 billed at 2 dollars. Savings are value minus
    // cost, but not below zero: 1000 posts are worth 5, less 1.5 leaves 3.5, while 1 less 2 gives
    // 0. Yesterday and last week get no X API figures.
    const Case cases[] = {
        {"today", UsageTimeRange::today, 1000, {300, 1.5}, "disabled", 300, 1.5, 3.5, 5, true},
        {"more reads than posts",
         UsageTimeRange::today,
         200,
         {500, 2},
         "always",
         200,
         2,
         0,
         1,
         false},
        {"fallback", UsageTimeRange::today, 200, {500, 2}, "fallback", 200, 2, 0, 1, true},
        {"always with grok posts",
         UsageTimeRange::last24Hours,
         200,
         {50, 0.25},
         "always",
         50,
         0.25,
         0.75,
         1,
         true},
        {"yesterday", UsageTimeRange::yesterday, 1000, {300, 1.5}, "always", 0, 0, 0, 5, false},
        {"last week", UsageTimeRange::lastWeek, 1000, {300, 1.5}, "disabled", 0, 0, 0, 5, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        auto report = UsageStatsReporter::report(
            sources({row("a", c.posts, 0, 2)}, 7, c.today, c.mode), c.range, now);
        EXPECT_EQ(report.totalPostsScanned, c.posts);
        // Seven is the harvest report's own total; the single row carries two calls, so the figure
        // is not a sum over rows.
        EXPECT_EQ(report.totalSearchCalls, 7);
        EXPECT_EQ(report.xApiPostsBilled, c.billed);
        EXPECT_EQ(report.xApiEstimatedUsd, c.xApiUsd);
        EXPECT_DOUBLE_EQ(report.grokSavingsUsd, c.savings);
        EXPECT_EQ(report.estimatedValueUsd, c.value);
        EXPECT_EQ(report.usingGrokCLI, c.usingGrok);
        EXPECT_EQ(report.footerNote, std::string(UsageValueEstimator::standardFooter));
    }
}

TEST(UsageStatsReporter, PeriodEndIsNowEvenForYesterday) {
    UsageInterval handed{};
    auto s = sources({}, 0, {}, "disabled");
    s.harvestStats = [&](Timestamp, Timestamp start, Timestamp end) {
        handed = {start, end};
        return HarvestStatsReport{};
    };
    auto report = UsageStatsReporter::report(s, UsageTimeRange::yesterday, now);
    const Timestamp startOfYesterday = *Timestamp::parseRFC3339("2025-03-09T00:00:00Z");
    // The statistics are requested from midnight to midnight, yet periodEnd is 15:00 on the 10th.
    // Code that took periodEnd as the end of the data would count too long a span for yesterday.
    EXPECT_EQ(handed.start, startOfYesterday);
    EXPECT_EQ(handed.end, *Timestamp::parseRFC3339("2025-03-10T00:00:00Z"));
    EXPECT_EQ(report.periodStart, startOfYesterday);
    EXPECT_EQ(report.dayStart, startOfYesterday);
    EXPECT_EQ(report.periodEnd, now);
    EXPECT_EQ(report.generatedAt, now);
    EXPECT_TRUE(report.perMonitor.empty());
    EXPECT_EQ(report.totalPostsScanned, 0);
}

TEST(UsageStatsReporter, RowsKeptFilledAndOrdered) {
    auto report = UsageStatsReporter::report(
        sources({row("idle", 0, 0, 0), row("calls-only", 0, 0, 3), row("forty", 40, 0, 1),
                 row("four-strong", 40, 4, 1), row("big", 100, 1, 2), row("gone", 10, 0, 1)},
                8, {}, "disabled",
                {monitor("forty", MonitorDraftBreadth::tight, "(a OR b) \"c\""),
                 monitor("four-strong", std::nullopt, std::nullopt),
                 monitor("big", MonitorDraftBreadth::broad, "x")}),
        UsageTimeRange::today, now);
    // The idle row has no posts, leads or calls and is dropped; calls-only stays because of its
    // three calls. Rows go by posts, descending, and at 40 each the four strong leads do not lift
    // four-strong above forty.
    std::vector<std::string> order;
    for (const auto& r : report.perMonitor) order.push_back(r.monitorId);
    EXPECT_EQ(order,
              (std::vector<std::string>{"big", "forty", "four-strong", "gone", "calls-only"}));
    const auto& forty = report.perMonitor[1];
    EXPECT_EQ(forty.breadth, MonitorDraftBreadth::tight);
    EXPECT_EQ(forty.keywordCount, 3);
    EXPECT_EQ(forty.estimatedValueUsd, 0.2);
    EXPECT_FALSE(forty.costPerLeadUsd);
    // 40 posts are worth 0.2 dollars, and over 4 strong leads that is 0.05. The forty row has no
    // strong lead to divide by, hence no cost.
    EXPECT_EQ(report.perMonitor[2].costPerLeadUsd, 0.05);
    EXPECT_EQ(report.perMonitor[2].breadth, MonitorDraftBreadth::balanced);
    // This row has statistics but no monitor: the name comes from the row, breadth defaults to
    // balanced as for a monitor without one, and no keywords are counted.
    const auto& gone = report.perMonitor[3];
    EXPECT_EQ(gone.breadth, MonitorDraftBreadth::balanced);
    EXPECT_EQ(gone.keywordCount, 0);
    EXPECT_EQ(gone.monitorName, "Monitor gone");
    EXPECT_EQ(report.perMonitor[4].searchCalls, 3);
    EXPECT_EQ(report.totalStrongLeads, 5);
    EXPECT_EQ(report.totalPostsScanned, 190);
}

TEST(UsageStatsReporter, XApiModeComesFromTheGrokPreferences) {
    testing::TemporaryHome temp;
    const auto environment = temp.environment();
    EXPECT_EQ(UsageStatsReporter::xApiModeFromPreferences(environment), XAPIMode::disabled);
    std::filesystem::create_directories(temp.root() / "Settings");
    const auto file = temp.root() / "Settings" / "grok-preferences.json";
    // A value of the wrong type spoils the whole file, so economyMode "yes" discards a valid
    // always, whereas null counts as absent and leaves it standing. The file is replaced between
    // rounds under one environment, so its content must not be cached.
    const std::pair<const char*, const char*> cases[] = {
        {R"({"economyMode": false, "xApiMode": "always"})", "always"},
        {R"({"xApiMode": "fallback"})", "fallback"},
        {R"({"economyMode": true})", "disabled"},
        {R"({"xApiMode": "sometimes"})", "disabled"},
        {R"({"economyMode": "yes", "xApiMode": "always"})", "disabled"},
        {R"({"xApiMode": 1})", "disabled"},
        {R"({"economyMode": null, "xApiMode": "always"})", "always"},
        {R"({"economyMode": true, "xApiMode": null})", "disabled"},
        {"[1]", "disabled"},
        {"{not json", "disabled"},
    };
    for (const auto& [text, mode] : cases) {
        ASSERT_TRUE(Files::writeAtomically(file, text));
        EXPECT_EQ(rawValue(UsageStatsReporter::xApiModeFromPreferences(environment)), mode) << text;
    }
    // With no mode source the report reads the file: "always" and no Grok posts.
    ASSERT_TRUE(Files::writeAtomically(file, R"({"xApiMode": "always"})"));
    // 10 posts against 20 reads leave nothing for Grok, so false proves that always was read;
    // disabled would give true. The environment is replaced too, as the one from sources() does
    // not lead to the temporary home.
    auto s = sources({row("a", 10, 0, 1)}, 1, {20, 0.1}, "");
    s.xApiMode = nullptr;
    s.environment = environment;
    EXPECT_FALSE(UsageStatsReporter::report(s, UsageTimeRange::today, now).usingGrokCLI);
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry
