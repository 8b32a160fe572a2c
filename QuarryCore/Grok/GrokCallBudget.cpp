/*
 * Works out which Grok limits apply, merging the caller's budget with the economy preset when
 * economy mode is on.
 */
#include "QuarryCore/Grok/GrokCallBudget.h"

#include <algorithm>

namespace quarry {

GrokCallBudget GrokCallBudget::inForce(const GrokCallBudget& current, bool economyMode) {
    if (!economyMode) return current;
    const GrokCallBudget economy = economyBudget();
    // The floor is applied last, so it wins over both inputs: limits of 0 and 2 with floor 1 give
    // 1.
    const auto smaller = [](std::int64_t a, std::int64_t b, std::int64_t floor) {
        return std::max(std::min(a, b), floor);
    };
    GrokCallBudget out;
    // An interval is stricter when longer, hence max: 1800 against 3600 gives 3600.
    out.minIntervalSeconds = std::max<std::int64_t>(
        std::max(current.minIntervalSeconds, economy.minIntervalSeconds), 60);
    out.maxConcurrentCalls = smaller(current.maxConcurrentCalls, economy.maxConcurrentCalls, 1);
    out.maxRungsPerRun = smaller(current.maxRungsPerRun, economy.maxRungsPerRun, 1);
    out.maxFirstRunCalls = smaller(current.maxFirstRunCalls, economy.maxFirstRunCalls, 1);
    out.catchUpMaxRungs = smaller(current.catchUpMaxRungs, economy.catchUpMaxRungs, 1);
    // Floor 0 lets a budget allow no fast monitors at all.
    out.maxFastMonitors = smaller(current.maxFastMonitors, economy.maxFastMonitors, 0);
    out.dailyCallBudget = smaller(current.dailyCallBudget, economy.dailyCallBudget, 0);
    out.fleetMaxConcurrentGrok =
        smaller(current.fleetMaxConcurrentGrok, economy.fleetMaxConcurrentGrok, 1);
    return out;
}

} // namespace quarry
