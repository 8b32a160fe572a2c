#pragma once

namespace quarry {

// Every size inside the brand mark, each a fixed fraction of the one height the caller gives;
// line widths never drop below one pixel.
struct BrandMarkMetrics {
    double chevronSize;
    double gap;
    double dot;
    double ringDiameter;
    double ringLine;
    double pulseLine;
    // How far a pulsing ring grows, as a multiple of the dot.
    double pulseScale;

    static BrandMarkMetrics forHeight(double height);
};

} // namespace quarry
