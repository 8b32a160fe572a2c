/*
 * Checks the arithmetic and wording of the cost estimate, the choice of the call budget in force,
 * and the strict reading of the report that joins them. Monitors built by the helper go into
 * GrokCostEstimate::make, which turns their schedules into calls per day, a saving against an
 * all-daily plan, a main cost driver and a guidance text that matches the driver. The budget tests
 * compare positional structs, so the order of the fields matters when one is changed. The report
 * test damages a valid JSON value one place at a time and expects a decode error for each.
 */
#include <gtest/gtest.h>

#include "QuarryCore/Grok/GrokCallBudget.h"
#include "QuarryCore/Grok/GrokCostReport.h"
#include "QuarryCore/JSON/CoreJSON.h"

namespace quarry {
namespace {
namespace QUARRY_UNIT {

using K = MonitorScheduleKind;

// Makes count live monitors of each given kind, in group order, then adds the paused ones. Ids
// come from the current length of the list, so they stay distinct across groups.
std::vector<Monitor> monitors(std::initializer_list<std::pair<K, int>> groups, int paused = 0) {
    std::vector<Monitor> out;
    for (auto [kind, count] : groups) {
        for (int i = 0; i < count; ++i) {
            Monitor m{};
            m.id = "m" + std::to_string(out.size());
            m.schedule.kind = kind;
            m.live = true;
            out.push_back(m);
        }
    }
    for (int i = 0; i < paused; ++i) {
        Monitor m{};
        // Paused monitors get the hourly schedule so that counting one by mistake would show: each
        // would add 24 * 2 = 48 calls a day.
        m.schedule.kind = K::hourly;
        m.live = false;
        out.push_back(m);
    }
    return out;
}

TEST(GrokCostEstimate, Table) {
    struct Case {
        std::vector<Monitor> monitors;
        std::int64_t live, perDay, allDaily, savings;
        std::string driver;
    };
    // With two calls a run, two three-hourly and two daily monitors make 2 * 8 * 2 + 2 * 1 * 2 =
    // 36 calls a day, against 4 * 2 = 8 if all were daily. The saving is 28 / 36 = 77.7 percent,
    // cut down to 77. Manual monitors add nothing to the daily calls but do count in the all-daily
    // figure, so that figure can exceed the real one; the saving is then 0, not negative.
    const Case cases[] = {
        {{}, 0, 0, 0, 0, "catch_up"},
        {monitors({{K::everyThreeHours, 3}}, 2), 3, 48, 6, 87, "catch_up"},
        {monitors({{K::everyThreeHours, 2}, {K::daily, 2}}), 4, 36, 8, 77, "frequency"},
        {monitors({{K::everyThreeHours, 1}, {K::daily, 3}}), 4, 22, 8, 63, "catch_up"},
        {monitors({{K::everyThreeHours, 3}, {K::daily, 2}}), 5, 52, 10, 80, "frequency"},
        {monitors({{K::everyThreeHours, 1}, {K::daily, 6}}), 7, 28, 14, 50, "monitor_count"},
        {monitors({{K::everyThreeHours, 3}, {K::hourly, 3}}), 6, 192, 12, 93, "frequency"},
        // Hourly monitors are not counted as fast.
        {monitors({{K::hourly, 6}}), 6, 288, 12, 95, "monitor_count"},
        {monitors({{K::manual, 5}}), 5, 0, 10, 0, "catch_up"},
        {monitors({{K::manual, 3}, {K::daily, 1}}), 4, 2, 8, 0, "catch_up"},
        {monitors({{K::everySixHours, 1}, {K::twiceDaily, 1}}), 2, 12, 4, 66, "catch_up"},
    };
    // The rows also fix the driver's order of choice. Three fast monitors among six live ones give
    // "frequency", although six live ones without a fast one give "monitor_count". Three fast
    // monitors alone stay at "catch_up", while two among four are enough for "frequency".
    for (const auto& c : cases) {
        auto e = GrokCostEstimate::make(c.monitors, false, 2);
        SCOPED_TRACE(e.guidance);
        EXPECT_EQ(e.liveMonitorCount, c.live);
        EXPECT_EQ(e.estimatedCallsPerDay, c.perDay);
        EXPECT_EQ(e.estimatedCallsIfAllDaily, c.allDaily);
        EXPECT_EQ(e.dailyVsFastScheduleSavingsPercent, c.savings);
        EXPECT_EQ(e.primaryCostDriver, c.driver);
        EXPECT_EQ(e.steadyCallsPerMonitorRun, 2);
        EXPECT_EQ(e.catchUpCallsPerMonitorRun, 5);
    }
}

TEST(GrokCostEstimate, GuidanceTexts) {
    EXPECT_EQ(GrokCostEstimate::make({}, false, 2).guidance,
              "After downtime, catch-up runs use extra search passes (up to 2 rungs instead of "
              "1). Steady-state is ~2 calls per monitor run. Keywords do not add calls \u2014 Grok "
              "returns at most 10 posts per search. Prefer Daily schedules and avoid Run all right "
              "after adding credits.");
    // The 64 in the text is all four live monitors at the fast cadence, 4 * 8 * 2, not the present
    // load of 36.
    EXPECT_EQ(GrokCostEstimate::make(monitors({{K::everyThreeHours, 2}, {K::daily, 2}}), false, 2)
                  .guidance,
              "Your biggest lever is schedule, not keywords. Each search returns at most 10 posts "
              "per Grok call \u2014 longer operator strings do not multiply calls. You have 4 live "
              "monitors; 2 run every 3 hours (~64 calls/day if all were on that cadence). "
              "Switching fast monitors to Daily would cut Grok calls by roughly 77% (~36 \u2192 ~8 "
              "calls/day at ~2 calls per run).");
    // One hourly monitor gives 48 calls and a thousand daily ones 2000, hence 2048. The expected
    // text also shows that large numbers are written without group separators.
    EXPECT_EQ(
        GrokCostEstimate::make(monitors({{K::hourly, 1}, {K::daily, 1000}}), false, 2).guidance,
        "Monitor count is your main multiplier \u2014 each live monitor runs on its own "
        "schedule (~2 Grok calls per run: one search + one relevance pass). Keywords fit in "
        "a single search call (max 10 posts). You have 1001 live monitors (~2048 "
        "calls/day). Pausing low-priority monitors or moving them to Daily saves more than "
        "tightening keywords.");

    // Economy mode leaves the driver's text in place and appends its own paragraph, so the test
    // looks at the rung count inside and at the end of the string. The size is asserted first
    // because the subtraction below would wrap around on a shorter text.
    const std::string economy = GrokCostEstimate::make({}, true, 1).guidance;
    EXPECT_NE(economy.find("(up to 1 rungs instead of 1)"), std::string::npos);
    const std::string suffix =
        "credits.\n\nEconomy mode is on: lighter X searches \u2014 cuts daily Grok usage and token "
        "spend.";
    ASSERT_GE(economy.size(), suffix.size());
    EXPECT_EQ(economy.substr(economy.size() - suffix.size()), suffix);
}

TEST(GrokCallBudget, PresetsAndEconomyMode) {
    EXPECT_EQ(GrokCallBudget::inForce(GrokCallBudget::defaultBudget(), false).summary(),
              (GrokCallBudgetSummary{4, 8, 2, 120}));
    EXPECT_EQ(GrokCallBudget::inForce(GrokCallBudget::defaultBudget(), true).summary(),
              (GrokCallBudgetSummary{2, 4, 1, 60}));
    EXPECT_EQ(GrokCallBudget::inForce(GrokCallBudget::defaultBudget(), true),
              GrokCallBudget::economyBudget());
    // Economy takes the stricter value of each limit, within the floors.
    GrokCallBudget loose{10, 0, 0, -3, 9, -1, -5, 0};
    EXPECT_EQ(GrokCallBudget::inForce(loose, true), (GrokCallBudget{3600, 1, 1, 1, 1, 0, 0, 1}));
    GrokCallBudget strict{7200, 1, 2, 3, 1, 5, 30, 1};
    EXPECT_EQ(GrokCallBudget::inForce(strict, true), strict);
    // Without economy mode the budget passes through untouched; even its negative values are not
    // lifted to the floors.
    EXPECT_EQ(GrokCallBudget::inForce(loose, false), loose);
}

TEST(GrokCostReport, ReadingIsStrict) {
    GrokCostReport report{GrokHealthSnapshot::fresh(Timestamp::fromSeconds(1767225600)),
                          GrokCostEstimate::make({}, false, 2),
                          false,
                          {4, 8, 2, 120}};
    auto value = CoreJSON::toValue(report);
    EXPECT_EQ(CoreJSON::fromValue<GrokCostReport>(value), report);
    // Each variant starts from its own copy of the valid value, so one change cannot hide another.
    // An unknown key is ignored, but missing keys, a number written as text and a fraction in a
    // whole-number field are refused, also inside nested objects.
    auto withExtra = value;
    withExtra.as_object()["extra"] = 1;
    EXPECT_EQ(CoreJSON::fromValue<GrokCostReport>(withExtra), report);

    auto noPolicy = value;
    noPolicy.as_object().erase("effectivePolicy");
    EXPECT_THROW(CoreJSON::fromValue<GrokCostReport>(noPolicy), json::DecodeError);
    auto noGuidance = value;
    noGuidance.as_object()["estimate"].as_object().erase("guidance");
    EXPECT_THROW(CoreJSON::fromValue<GrokCostReport>(noGuidance), json::DecodeError);
    auto textNumber = value;
    textNumber.as_object()["effectivePolicy"].as_object()["maxRungsPerRun"] = "8";
    EXPECT_THROW(CoreJSON::fromValue<GrokCostReport>(textNumber), json::DecodeError);
    auto fraction = value;
    fraction.as_object()["estimate"].as_object()["liveMonitorCount"] = 1.5;
    EXPECT_THROW(CoreJSON::fromValue<GrokCostReport>(fraction), json::DecodeError);
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry
