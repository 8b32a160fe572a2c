#pragma once

#include "Quarry/Kit/FlowLayout.h"

namespace quarry {

// The chip row's layout: the flow layout with one gap between children and between lines.
struct FlowLayoutCompat {
    double spacing = 0;

    FlowLayout layout() const { return {spacing, spacing}; }
    FlowSize measure(std::span<const FlowSize> children, std::optional<double> width) const {
        return layout().measure(children, width);
    }
    std::vector<FlowPoint> place(std::span<const FlowSize> children, FlowPoint origin,
                                 double width) const {
        return layout().place(children, origin, width);
    }
};

} // namespace quarry
