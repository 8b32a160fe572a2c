/*
 * Scales the mark from its height: at 100 the dot is 27 and its ring 56.7 across, while at 10 both
 * line widths are held at 1.
 */
#include "Quarry/Kit/BrandMarkMetrics.h"

#include <algorithm>

namespace quarry {

BrandMarkMetrics BrandMarkMetrics::forHeight(double h) {
    const double dot = h * 0.27;
    return {.chevronSize = h * 0.64,
            .gap = h * 0.09,
            .dot = dot,
            .ringDiameter = dot * 2.1,
            .ringLine = std::max(h * 0.05, 1.0),
            .pulseLine = std::max(dot * 0.2, 1.0),
            .pulseScale = 2.5};
}

} // namespace quarry
