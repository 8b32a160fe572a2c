/*
 * Checks a text ordering that reads runs of digits as numbers and lets letter case decide only
 * when nothing weightier does. One test runs a table of pairs through compare in both directions;
 * the other hands less to std::sort, so the two entry points are held to the same order.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "QuarryCore/Text/NaturalOrder.h"

namespace quarry {
namespace {
namespace QUARRY_UNIT {

TEST(NaturalOrder, ComparesDigitRunsByValueAndLettersWithoutCase) {
    struct Case {
        const char* a;
        const char* b;
        int order;
    };
    // Plain byte order would put "v1.10" before "v1.9", because '1' is below '9'; here the runs 10
    // and 9 are compared as numbers. On a tie the spelling with fewer leading zeros comes first,
    // so "x7" precedes "x07".
    const std::vector<Case> cases = {
        {"Big monitor 2", "Big monitor 10", -1},
        {"Big monitor 1", "Big monitor 2", -1},
        {"Big monitor 10", "Big monitor 11", -1},
        {"Big monitor 20", "Big monitor 3", 1},
        {"item 2b", "item 10a", -1},
        {"v1.9", "v1.10", -1},
        {"alpha", "Beta", -1},
        {"x", "x1", -1},
        {"", "a", -1},
        {"same 7", "same 7", 0},
        // Runs longer than any integer type.
        {"n 99999999999999999999", "n 100000000000000000000", -1},
        // Only case or leading zeros differ: still a total order, decided by the first such place.
        {"ABC", "abc", -1},
        {"x7", "x07", -1},
        {"x007 b", "x07 a", 1},
        {"x007 a", "x07 a", 1},
        {"007 B", "7 a", 1},
        // Bytes beyond ASCII compare as they are.
        {"caf\u00e9", "cafe", 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(NaturalOrder::compare(c.a, c.b), c.order) << c.a << " | " << c.b;
        // Swapping the arguments must flip the sign exactly, so compare has to return -1, 0 or 1
        // and not just some negative or positive number.
        EXPECT_EQ(NaturalOrder::compare(c.b, c.a), -c.order) << c.b << " | " << c.a;
    }
}

TEST(NaturalOrder, SortsNumberedNamesAsAPersonCountsThem) {
    std::vector<std::string> names;
    for (int n : {10, 2, 1, 20, 11, 3, 100}) names.push_back("Big monitor " + std::to_string(n));
    std::sort(names.begin(), names.end(), NaturalOrder::less);
    EXPECT_EQ(names, (std::vector<std::string>{"Big monitor 1", "Big monitor 2", "Big monitor 3",
                                               "Big monitor 10", "Big monitor 11", "Big monitor 20",
                                               "Big monitor 100"}));
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry
