/*
 * Computes the tooltip's corner in window coordinates, choosing a side along one axis and centring
 * on the control along the other, then makes it relative to the control.
 */
#include "Quarry/Kit/ToolTipPlacement.h"

#include <algorithm>

namespace quarry {

namespace {

using P = ToolTipPlacement;

// `length` starting at `start`, moved inside [margin, extent - margin] when it can be.
double inside(double start, double length, double extent) {
    // The margin wins last: a tooltip too long for the window starts at the margin and runs over
    // the far edge.
    return std::max(P::margin, std::min(start, extent - P::margin - length));
}

// `first` when [first, first + length] fits the window's extent, else `second` when that fits,
// else `first` pushed inside.
double eitherSide(double first, double second, double length, double extent) {
    const auto fits = [&](double s) { return s >= P::margin && s + length <= extent - P::margin; };
    if (fits(first)) return first;
    if (fits(second)) return second;
    return inside(first, length, extent);
}

} // namespace

ToolTipPlacement::Point ToolTipPlacement::place(Rect control, double width, double height,
                                                double windowWidth, double windowHeight,
                                                Side side) {
    // With the control at y 20, 30 high, and a tooltip 24 high, above is -10 and does not fit, so
    // below, 56, is taken; the result's y is 36.
    const double above = control.y - gap - height;
    const double below = control.y + control.height + gap;
    Point at{};
    if (side == Side::right) {
        const double right = control.x + control.width + gap;
        const double left = control.x - gap - width;
        at.x = eitherSide(right, left, width, windowWidth);
        at.y = inside(control.y + (control.height - height) / 2, height, windowHeight);
    } else {
        at.x = inside(control.x + (control.width - width) / 2, width, windowWidth);
        at.y = side == Side::above ? eitherSide(above, below, height, windowHeight)
                                   : eitherSide(below, above, height, windowHeight);
    }
    // Undoes the window offset, so the caller can place the tooltip as the control's child.
    return {at.x - control.x, at.y - control.y};
}

ToolTipPlacement::Side ToolTipPlacement::side(std::string_view name) {
    if (name == "below") return Side::below;
    if (name == "right") return Side::right;
    return Side::above;
}

} // namespace quarry
