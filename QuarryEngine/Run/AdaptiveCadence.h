#pragma once

#include <cstdint>
#include <optional>

namespace quarry {

// Proposes the next interval of a recurring search from how its last run went: sooner after a
// nearly full run, later after an empty one, always between the floor and the interval asked
// for. Intervals are in one unit of the caller's choice. Nothing in the monitor runs uses it;
// they follow the yield cadence.
struct AdaptiveCadence {
    static constexpr double hotFraction = 0.8;
    static constexpr double speedUp = 0.5;
    static constexpr double slowDown = 2.0;

    static std::int64_t next(std::optional<std::int64_t> lastEffective, std::int64_t lastYield,
                             std::int64_t cap, std::int64_t desired, std::int64_t floor);
};

} // namespace quarry
