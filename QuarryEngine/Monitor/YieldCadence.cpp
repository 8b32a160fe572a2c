/*
 * Works out how long an adaptive monitor waits after a run. nextInterval checks its cases in
 * order: a strong result goes to the fastest interval and clears the streak; otherwise the streak
 * grows by one, and an incomplete harvest, a short streak or a long one each picks its own
 * interval. Nothing is stored here: the caller passes the old streak in and gets the new one back.
 */
#include "QuarryEngine/Monitor/YieldCadence.h"

#include <algorithm>
#include <string>

#include "QuarryEngine/Platform/QYLog.h"

namespace quarry {

namespace {

void logStep(const std::string& what, std::int64_t interval) {
    QYLog::shared().log("harvest", "yield-cadence " + what +
                                       " interval=" + std::to_string(interval / 60) + "m");
}

} // namespace

std::optional<std::int64_t> YieldCadence::baseInterval(MonitorScheduleKind kind) {
    switch (kind) {
    case MonitorScheduleKind::hourly:
        return 3600;
    case MonitorScheduleKind::everyThreeHours:
        return 10800;
    case MonitorScheduleKind::everySixHours:
        return 21600;
    case MonitorScheduleKind::twiceDaily:
        return 43200;
    case MonitorScheduleKind::daily:
        return 86400;
    case MonitorScheduleKind::manual:
        break;
    }
    return std::nullopt;
}

std::int64_t YieldCadence::decayStep(std::int64_t current, std::int64_t desired,
                                     MonitorScheduleKind kind) {
    std::int64_t step = desired;
    switch (kind) {
    case MonitorScheduleKind::hourly:
        step = 10800;
        break;
    case MonitorScheduleKind::everyThreeHours:
        step = 21600;
        break;
    case MonitorScheduleKind::everySixHours:
        step = 43200;
        break;
    case MonitorScheduleKind::twiceDaily:
    case MonitorScheduleKind::daily:
        step = 86400;
        break;
    case MonitorScheduleKind::manual:
        break;
    }
    // Each step is at least its kind's base interval, so with the base as `desired`, as
    // nextInterval passes it, the cap decides: hourly gives min(max(3600, 10800), 3600) = 3600.
    return std::min(std::max(current, step), desired);
}

YieldCadenceStep YieldCadence::nextInterval(const MonitorSchedule& schedule,
                                            std::int64_t strongCount, std::int64_t zeroStrongStreak,
                                            bool incompleteHarvest, const GrokCallBudget& policy) {
    auto base = baseInterval(schedule.kind);
    if (!schedule.isAdaptive() || !base) return {std::nullopt, zeroStrongStreak};
    const std::int64_t b = *base;
    const std::int64_t f = schedule.minIntervalSeconds.value_or(policy.minIntervalSeconds);
    const std::int64_t c = schedule.effectiveIntervalSeconds.value_or(b);
    // A minimum above the base is cut to the base, and one below 1 becomes 1 second, so the result
    // is never zero.
    const std::int64_t lowest = f >= 1 ? std::min(b, f) : 1;

    if (strongCount >= restoreStrongThreshold) {
        logStep("restore strong=" + std::to_string(strongCount), lowest);
        return {lowest, 0};
    }
    const std::int64_t streak = zeroStrongStreak + 1;
    // The streak still grows here, so incomplete runs count towards the decay.
    if (incompleteHarvest) {
        std::int64_t held = std::max(b, c);
        logStep("hold incomplete streak=" + std::to_string(streak), held);
        return {held, streak};
    }
    // Before the third weak run in a row the interval doubles, up to the base: daily with c =
    // 10800 and lowest = 3600 gives 21600.
    if (streak < decayAfterZeroStrongRuns)
        return {std::min(b, std::max(2 * std::max<std::int64_t>(c, 1), lowest)), streak};
    std::int64_t decayed = decayStep(c, b, schedule.kind);
    logStep("decay streak=" + std::to_string(streak), decayed);
    return {decayed, streak};
}

} // namespace quarry
