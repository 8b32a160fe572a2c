/*
 * Computes one new interval without keeping any state: it picks a proposal from the last yield,
 * then holds it between floor and desired and rounds it.
 */
#include "QuarryEngine/Run/AdaptiveCadence.h"

#include <algorithm>
#include <cmath>

namespace quarry {

std::int64_t AdaptiveCadence::next(std::optional<std::int64_t> lastEffective,
                                   std::int64_t lastYield, std::int64_t cap, std::int64_t desired,
                                   std::int64_t floor) {
    double current =
        static_cast<double>(std::max<std::int64_t>(lastEffective.value_or(desired), 1));
    double upper = static_cast<double>(std::max<std::int64_t>(desired, 1));
    double lower = std::min(static_cast<double>(std::max<std::int64_t>(floor, 1)), upper);
    double proposal = current;
    // From an interval of 600 with cap 50, desired 3600 and floor 60, a yield of 50 gives 60, 45
    // gives 300, 10 keeps 600 and 0 gives 1200.
    if (cap > 0 && lastYield >= cap)
        proposal = lower;
    else if (cap > 0 && static_cast<double>(lastYield) >= static_cast<double>(cap) * hotFraction)
        proposal = current * speedUp;
    else if (lastYield == 0)
        proposal = current * slowDown;
    proposal = std::min(std::max(proposal, lower), upper);
    // std::round takes halves away from zero.
    return static_cast<std::int64_t>(std::round(proposal));
}

} // namespace quarry
