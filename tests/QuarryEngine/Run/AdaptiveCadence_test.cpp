/*
 * Checks the rule that picks the seconds until the next run from the last interval, the yield
 * against its cap, and the desired and floor bounds.
 */
#include <gtest/gtest.h>

#include "QuarryEngine/Run/AdaptiveCadence.h"

namespace quarry {
namespace {
namespace QUARRY_UNIT {

TEST(AdaptiveCadence, NextInterval) {
    struct Row {
        const char* label;
        std::optional<std::int64_t> last;
        std::int64_t yield, cap, desired, floor, expected;
    };
    // At 80 percent of the cap the interval halves: 3600 becomes 1800, and 5 becomes 2.5, rounded
    // to 3. The floor is applied before the desired limit, so a floor of 7200 still ends at 3600.
    // A desired value below 1 counts as 1.
    const std::vector<Row> rows{
        {"first run, middling yield", std::nullopt, 5, 10, 3600, 600, 3600},
        {"full run: the floor", 3600, 10, 10, 3600, 600, 600},
        {"over full", 3600, 25, 10, 3600, 600, 600},
        {"exactly 80 percent", 3600, 8, 10, 3600, 600, 1800},
        {"below 80 percent", 3600, 7, 10, 3600, 600, 3600},
        {"no yield doubles", 1200, 0, 10, 3600, 600, 2400},
        {"doubling cut to desired", 3000, 0, 10, 3600, 600, 3600},
        {"no cap: a big yield keeps", 1200, 100, 0, 3600, 600, 1200},
        {"negative cap: zero yield doubles", 1200, 0, -1, 3600, 600, 2400},
        {"halves round away from zero", 5, 8, 10, 3600, 1, 3},
        {"floor above desired", 1200, 10, 10, 3600, 7200, 3600},
        {"desired zero", 1200, 0, 10, 0, 600, 1},
        {"desired negative", std::nullopt, 10, 10, -5, 600, 1},
        {"negative yield keeps", 1200, -3, 10, 3600, 600, 1200},
        {"last below 1 counts as 1, raised to floor", 0, 0, 10, 3600, 600, 600},
    };
    for (const auto& r : rows)
        EXPECT_EQ(AdaptiveCadence::next(r.last, r.yield, r.cap, r.desired, r.floor), r.expected)
            << r.label;
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry
