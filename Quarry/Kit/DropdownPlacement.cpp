#include "Quarry/Kit/DropdownPlacement.h"

#include <algorithm>

namespace quarry {

namespace {

// `start` or `otherStart` (both in window coordinates), whichever keeps [s, s + length] inside
// [margin, extent - margin], `start` first; else the one pushed least far, pushed inside.
double placed(double start, double otherStart, double length, double extent) {
    const double low = DropdownPlacement::margin;
    const double high = extent - DropdownPlacement::margin;
    const auto fits = [&](double s) { return s >= low && s + length <= high; };
    if (fits(start)) return start;
    if (fits(otherStart)) return otherStart;
    // Too long for either side: start at the margin, or as far in as it can go.
    return std::max(low, std::min(start, high - length));
}

} // namespace

double DropdownPlacement::x(double fieldLeft, double fieldWidth, double listWidth,
                            double windowWidth) {
    const double fromRight = fieldLeft + fieldWidth - listWidth;
    return placed(fieldLeft, fromRight, listWidth, windowWidth) - fieldLeft;
}

double DropdownPlacement::y(double fieldTop, double fieldHeight, double listHeight,
                            double windowHeight) {
    const double below = fieldTop + fieldHeight + gap;
    const double above = fieldTop - gap - listHeight;
    return placed(below, above, listHeight, windowHeight) - fieldTop;
}

} // namespace quarry
