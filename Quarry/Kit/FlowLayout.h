#pragma once

#include <optional>
#include <span>
#include <vector>

namespace quarry {

// A child's size or a container's, in logical pixels.
struct FlowSize {
    double width = 0;
    double height = 0;
    bool operator==(const FlowSize&) const = default;
};

// Where a child's top-left corner goes.
struct FlowPoint {
    double x = 0;
    double y = 0;
    bool operator==(const FlowPoint&) const = default;
};

// The wrapping layout: children left to right, a new line when the next one would pass the
// width, lines aligned at the top and separated by `lineSpacing`. Children keep their own size.
// Measuring with no width (or an infinite one) keeps everything on one line and counts one
// `spacing` after the last child, so the width a parent reads back equals the place the next
// child would take; a bounded width is reported as it is, however short the lines are.
struct FlowLayout {
    double spacing = 0;
    double lineSpacing = 0;

    // The container's size for a proposed width; none means unbounded.
    FlowSize measure(std::span<const FlowSize> children, std::optional<double> width) const;
    // The top-left corners of the children within bounds of `width` whose corner is `origin`.
    std::vector<FlowPoint> place(std::span<const FlowSize> children, FlowPoint origin,
                                 double width) const;
};

} // namespace quarry
