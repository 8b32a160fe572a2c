#pragma once

#include <cstdint>

#include "QuarryCore/Grok/GrokCallBudgetSummary.h"

namespace quarry {

// The limits on Grok calls, with a normal and an economy preset.
struct GrokCallBudget {
    std::int64_t minIntervalSeconds = 0;
    std::int64_t maxConcurrentCalls = 0;
    std::int64_t maxRungsPerRun = 0;
    std::int64_t maxFirstRunCalls = 0;
    std::int64_t catchUpMaxRungs = 0;
    std::int64_t maxFastMonitors = 0;
    // Billable Grok turns allowed in one local day; below 1 means no limit.
    std::int64_t dailyCallBudget = 0;
    std::int64_t fleetMaxConcurrentGrok = 0;

    static constexpr GrokCallBudget defaultBudget() { return {3600, 4, 8, 12, 2, 20, 120, 4}; }
    static constexpr GrokCallBudget economyBudget() { return {3600, 2, 4, 6, 1, 10, 60, 2}; }

    // The budget in force: `current` unchanged without economy mode; with it, the stricter of
    // `current` and the economy preset for every limit, kept within the floors.
    static GrokCallBudget inForce(const GrokCallBudget& current, bool economyMode);

    GrokCallBudgetSummary summary() const {
        return {maxConcurrentCalls, maxRungsPerRun, catchUpMaxRungs, dailyCallBudget};
    }

    bool operator==(const GrokCallBudget&) const = default;
};

} // namespace quarry
