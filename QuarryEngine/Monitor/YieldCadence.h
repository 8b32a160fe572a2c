#pragma once

#include <cstdint>
#include <optional>

#include "QuarryCore/Grok/GrokCallBudget.h"
#include "QuarryCore/Monitor/MonitorSchedule.h"

namespace quarry {

// The new effective interval of an adaptive monitor after a run, and its new zero-strong streak.
struct YieldCadenceStep {
    // None: the stored effective interval stays as it is.
    std::optional<std::int64_t> interval;
    std::int64_t streak;

    bool operator==(const YieldCadenceStep&) const = default;
};

// The interval rule applied after every monitor run that stores its results: back to the
// fastest interval after a strong post, slower while none come, the base interval after a streak
// of empty runs. Exact integer arithmetic on seconds. (Not the adaptive cadence rule, which
// nothing in the monitor runs uses.)
struct YieldCadence {
    static constexpr std::int64_t restoreStrongThreshold = 1;
    static constexpr std::int64_t decayAfterZeroStrongRuns = 3;

    // Seconds between runs of each kind; none for manual monitors.
    static std::optional<std::int64_t> baseInterval(MonitorScheduleKind kind);

    // `policy` is the call budget as resolved for the current economy mode.
    static YieldCadenceStep nextInterval(const MonitorSchedule& schedule, std::int64_t strongCount,
                                         std::int64_t zeroStrongStreak, bool incompleteHarvest,
                                         const GrokCallBudget& policy);

    // The larger of `current` and the kind's decay step, but not more than `desired`.
    static std::int64_t decayStep(std::int64_t current, std::int64_t desired,
                                  MonitorScheduleKind kind);
};

} // namespace quarry
