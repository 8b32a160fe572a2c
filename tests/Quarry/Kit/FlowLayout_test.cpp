/*
 * Checks how children wrap into lines and where they end up, with plain numbers and no window. One
 * table feeds the same children to `measure` and then to `place`, so a layout that measured by one
 * rule and placed by another would fail. Two smaller tests add what the table leaves out: bounds
 * that do not start at the origin, and the variant with a single spacing for both directions.
 */
#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "Quarry/Kit/FlowLayout.h"
#include "Quarry/Kit/FlowLayoutCompat.h"

namespace quarry {
namespace {
namespace QUARRY_UNIT {

struct FlowCase {
    std::string name;
    FlowLayout layout;
    std::vector<FlowSize> children;
    std::optional<double> width;
    // The size `measure` must return. Its width is also the width handed to `place`, so it decides
    // where the expected points break into lines.
    FlowSize measured;
    // Where the children go in bounds of the measured width at the origin.
    std::vector<FlowPoint> placed;
};

TEST(FlowLayout, MeasuresAndPlacesByOneBreakRule) {
    const double infinity = std::numeric_limits<double>::infinity();
    const std::vector<FlowCase> cases = {
        {"no children, unbounded", {4, 8}, {}, std::nullopt, {0, 0}, {}},
        {"no children, bounded", {4, 8}, {}, 100, {100, 0}, {}},
        // The gap after the last child counts when nothing bounds the line: 72, not 68.
        {"unbounded keeps one line with a trailing gap",
         {4, 8},
         {{10, 5}, {20, 9}, {30, 7}},
         std::nullopt,
         {72, 9},
         {{0, 0}, {14, 0}, {38, 0}}},
        {"an infinite width is unbounded",
         {4, 8},
         {{10, 5}, {20, 9}, {30, 7}},
         infinity,
         {72, 9},
         {{0, 0}, {14, 0}, {38, 0}}},
        {"a bounded width is reported as it is",
         {4, 8},
         {{10, 5}, {20, 9}},
         300,
         {300, 9},
         {{0, 0}, {14, 0}}},
        // 10 + 4 + 20 + 4 + 30 = 68 fits in 68; the gap after a child is not counted.
        {"a child ending exactly at the width stays",
         {4, 8},
         {{10, 5}, {20, 5}, {30, 5}},
         68,
         {68, 5},
         {{0, 0}, {14, 0}, {38, 0}}},
        {"one pixel more starts a new line",
         {4, 8},
         {{10, 5}, {20, 5}, {31, 5}},
         68,
         {68, 18},
         {{0, 0}, {14, 0}, {0, 13}}},
        {"width zero puts every child on a line of its own",
         {4, 8},
         {{10, 5}, {20, 9}, {30, 7}},
         0,
         {0, 5 + 8 + 9 + 8 + 7},
         {{0, 0}, {0, 13}, {0, 30}}},
        {"a first child wider than the line stays and the next starts a new line",
         {4, 8},
         {{120, 6}, {10, 6}},
         100,
         {100, 20},
         {{0, 0}, {0, 14}}},
        {"a wider child that is not first moves to a new line and overflows there",
         {4, 8},
         {{10, 6}, {120, 6}, {10, 6}},
         100,
         {100, 34},
         {{0, 0}, {0, 14}, {0, 28}}},
        // Lines take their tallest child; lineSpacing only between lines, none after the last.
        {"many lines",
         {5, 3},
         {{40, 10}, {40, 20}, {40, 12}, {40, 8}, {40, 30}, {15, 4}},
         90,
         {90, 20 + 3 + 12 + 3 + 30},
         {{0, 0}, {45, 0}, {0, 23}, {45, 23}, {0, 38}, {45, 38}}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.layout.measure(c.children, c.width), c.measured) << c.name;
        // Placement gets the measured width, not `c.width`, which may be absent. The unbounded row
        // measures 72 and its children end at 68, so they stay on one line here too.
        EXPECT_EQ(c.layout.place(c.children, {0, 0}, c.measured.width), c.placed) << c.name;
    }
}

TEST(FlowLayout, PlacesRelativeToTheBoundsCorner) {
    const FlowLayout layout{4, 8};
    const std::vector<FlowSize> children = {{30, 5}, {30, 5}, {30, 5}};
    // 30 + 4 + 30 = 64 fits in 70, while a third child would end at 98. It goes back to x 100, and
    // down to y 50 + 5 + 8 = 63.
    EXPECT_EQ(layout.place(children, {100, 50}, 70),
              (std::vector<FlowPoint>{{100, 50}, {134, 50}, {100, 63}}));
}

TEST(FlowLayoutCompat, UsesItsOneSpacingBetweenChildrenAndLines) {
    const FlowLayoutCompat chips{6};
    const std::vector<FlowSize> three = {{50, 26}, {50, 26}, {50, 26}};
    // Three 50-wide chips unbounded: 168, not 162.
    EXPECT_EQ(chips.measure(three, std::nullopt), (FlowSize{168, 26}));
    // 50 + 6 + 50 = 106 fits 106; the third chip starts a row 6 below.
    EXPECT_EQ(chips.measure(three, 106), (FlowSize{106, 58}));
    EXPECT_EQ(chips.place(three, {0, 0}, 106), (std::vector<FlowPoint>{{0, 0}, {56, 0}, {0, 32}}));
    // At width 0 each chip gets a row: three heights of 26 and two gaps of 6 make 90. The reported
    // width stays 0 although the chips are 50 wide.
    EXPECT_EQ(chips.measure(three, 0), (FlowSize{0, 26 * 3 + 6 * 2}));
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry
