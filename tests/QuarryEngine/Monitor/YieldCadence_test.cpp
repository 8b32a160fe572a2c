/*
 * Checks how the interval before a monitor's next run follows what its runs yield. Strong posts
 * bring it down to the lowest allowed interval and clear the streak. Runs without them double it
 * and count the streak up, until a streak of 3 makes it decay towards the base interval of the
 * schedule kind. An incomplete run without strong posts goes to the base at once and still counts.
 * The helper feeds each result into the next call, as the interval and streak carry over between
 * runs.
 */
#include <gtest/gtest.h>

#include "QuarryEngine/Monitor/YieldCadence.h"
#include "tests/support/TemporaryHome.h"

namespace quarry {
namespace {
namespace QUARRY_UNIT {

MonitorSchedule adaptive(MonitorScheduleKind kind, std::optional<std::int64_t> floor = std::nullopt,
                         std::optional<std::int64_t> effective = std::nullopt) {
    return MonitorSchedule{kind, "UTC", std::nullopt, std::nullopt, true, floor, effective};
}

// Supplies the lowest interval when a schedule names no floor of its own; a schedule's floor may
// lie below it, as 1800 does further down.
const GrokCallBudget policy = GrokCallBudget::defaultBudget(); // floor 3600

// Runs a sequence of (strong, incomplete) outcomes, feeding each result into the next call.
std::vector<YieldCadenceStep> sequence(MonitorSchedule schedule,
                                       const std::vector<std::pair<int, bool>>& runs,
                                       std::int64_t streak = 0) {
    std::vector<YieldCadenceStep> out;
    for (auto [strong, incomplete] : runs) {
        auto step = YieldCadence::nextInterval(schedule, strong, streak, incomplete, policy);
        // A step without an interval leaves the schedule as it was; the streak is taken over
        // either way.
        if (step.interval) schedule.effectiveIntervalSeconds = step.interval;
        streak = step.streak;
        out.push_back(step);
    }
    return out;
}

TEST(YieldCadence, WorkedSequenceOfADailyMonitor) {
    testing::TemporaryHome home;
    // Doubling gives 3600, 7200 and 14400. The third empty run would double to 28800, but the
    // streak has reached 3, so it decays to the daily base of 86400 and stays there.
    auto steps = sequence(adaptive(MonitorScheduleKind::daily),
                          {{2, false}, {0, false}, {0, false}, {0, false}, {0, false}});
    EXPECT_EQ(steps, (std::vector<YieldCadenceStep>{
                         {3600, 0}, {7200, 1}, {14400, 2}, {86400, 3}, {86400, 4}}));
    // After 3600 a complete empty run would give 7200; the incomplete one returns to 86400
    // instead, with the streak at 1.
    auto held = sequence(adaptive(MonitorScheduleKind::daily), {{2, false}, {0, true}});
    EXPECT_EQ(held[1], (YieldCadenceStep{86400, 1}));
}

TEST(YieldCadence, EdgeCases) {
    testing::TemporaryHome home;
    // Without the adaptive value no interval comes back and the streak of 2 is kept, even with 5
    // strong posts. A manual schedule answers the same although it is adaptive.
    MonitorSchedule notAdaptive = adaptive(MonitorScheduleKind::hourly);
    notAdaptive.adaptive.reset();
    EXPECT_EQ(YieldCadence::nextInterval(notAdaptive, 5, 2, false, policy),
              (YieldCadenceStep{std::nullopt, 2}));
    EXPECT_EQ(
        YieldCadence::nextInterval(adaptive(MonitorScheduleKind::manual), 5, 2, false, policy),
        (YieldCadenceStep{std::nullopt, 2}));

    // The hourly base equals the policy floor of 3600, so there is no room to move and each
    // outcome lands on 3600, with or without an earlier effective interval.
    for (auto run : std::vector<std::pair<int, bool>>{{1, false}, {0, false}, {0, true}})
        for (std::optional<std::int64_t> effective :
             {std::optional<std::int64_t>(3600), std::optional<std::int64_t>()})
            EXPECT_EQ(YieldCadence::nextInterval(
                          adaptive(MonitorScheduleKind::hourly, std::nullopt, effective), run.first,
                          0, run.second, policy)
                          .interval,
                      3600);

    EXPECT_EQ(sequence(adaptive(MonitorScheduleKind::everySixHours, 1800),
                       {{1, false}, {0, false}, {0, false}, {0, false}}),
              (std::vector<YieldCadenceStep>{{1800, 0}, {3600, 1}, {7200, 2}, {21600, 3}}));
    // A floor of 0 is raised to 1, so the interval cannot become zero. The strong post also clears
    // the streak of 4.
    EXPECT_EQ(
        YieldCadence::nextInterval(adaptive(MonitorScheduleKind::daily, 0), 1, 4, false, policy),
        (YieldCadenceStep{1, 0}));
    // A floor of 7200 above the hourly base is cut to that base, 3600.
    EXPECT_EQ(YieldCadence::nextInterval(adaptive(MonitorScheduleKind::hourly, 7200), 1, 0, false,
                                         policy),
              (YieldCadenceStep{3600, 0}));
    // An effective interval of 0 doubles as 1: the larger of 2 and the lowest, within the base.
    EXPECT_EQ(YieldCadence::nextInterval(adaptive(MonitorScheduleKind::daily, -5, 0), 0, 0, false,
                                         policy),
              (YieldCadenceStep{2, 1}));
    // The same doubling to 2, but with no own floor the policy's 3600 is the lowest and wins.
    EXPECT_EQ(YieldCadence::nextInterval(adaptive(MonitorScheduleKind::daily, std::nullopt, 0), 0,
                                         0, false, policy),
              (YieldCadenceStep{3600, 1}));
    // Strong posts win over an incomplete harvest; without them it holds and counts on.
    EXPECT_EQ(YieldCadence::nextInterval(adaptive(MonitorScheduleKind::daily), 3, 5, true, policy),
              (YieldCadenceStep{3600, 0}));
    // The hold goes to the base of 43200 whatever the effective 3600 says, and a streak of 5
    // becomes 6 without a decay step.
    EXPECT_EQ(
        YieldCadence::nextInterval(adaptive(MonitorScheduleKind::twiceDaily, std::nullopt, 3600), 0,
                                   5, true, policy),
        (YieldCadenceStep{43200, 6}));
    // A streak of 2 reaches 3 and decays in the same call.
    EXPECT_EQ(YieldCadence::nextInterval(
                  adaptive(MonitorScheduleKind::everyThreeHours, std::nullopt, 3600), 0, 2, false,
                  policy),
              (YieldCadenceStep{10800, 3}));
    // One step from 3600 stops at 10800, short of the 86400 passed in, while the manual kind goes
    // to the given 7200.
    EXPECT_EQ(YieldCadence::decayStep(3600, 86400, MonitorScheduleKind::hourly), 10800);
    EXPECT_EQ(YieldCadence::decayStep(3600, 7200, MonitorScheduleKind::manual), 7200);
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry
