/*
 * Fills lines greedily in a single pass over the sizes, once to get the container's size and once
 * more to get the corners. Both loops must break lines by the same test, or the measured height
 * stops matching where the children land.
 */
#include "Quarry/Kit/FlowLayout.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace quarry {

FlowSize FlowLayout::measure(std::span<const FlowSize> children,
                             std::optional<double> width) const {
    const double lineWidth = width.value_or(std::numeric_limits<double>::infinity());
    double x = 0, y = 0, lineHeight = 0;
    for (const auto& child : children) {
        // The first child on a line never wraps, so an overwide one overflows instead of leaving
        // an empty line. With spacing 10 and width 100, two children of 45 share a line: 55 + 45
        // does not exceed 100.
        if (x > 0 && x + child.width > lineWidth) {
            y += lineHeight + lineSpacing;
            x = 0;
            lineHeight = 0;
        }
        x += child.width + spacing;
        lineHeight = std::max(lineHeight, child.height);
    }
    return {std::isinf(lineWidth) ? x : lineWidth, y + lineHeight};
}

std::vector<FlowPoint> FlowLayout::place(std::span<const FlowSize> children, FlowPoint origin,
                                         double width) const {
    std::vector<FlowPoint> corners;
    corners.reserve(children.size());
    double x = origin.x, y = origin.y, lineHeight = 0;
    for (const auto& child : children) {
        if (x > origin.x && (x - origin.x) + child.width > width) {
            x = origin.x;
            y += lineHeight + lineSpacing;
            lineHeight = 0;
        }
        corners.push_back({x, y});
        x += child.width + spacing;
        lineHeight = std::max(lineHeight, child.height);
    }
    return corners;
}

} // namespace quarry
