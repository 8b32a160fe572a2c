#pragma once

#include <string_view>

namespace quarry {

// Where a tooltip goes beside the control it describes, in window coordinates, so that it
// covers neither the control nor the controls beside it: on its preferred side (above or below a
// control in a row, to the right of one in a column), on the opposite side when the window has
// no room there, and always inside the window.
struct ToolTipPlacement {
    enum class Side { above, below, right };
    static constexpr double gap = 6;
    static constexpr double margin = 6;

    struct Rect {
        double x, y, width, height;
    };
    struct Point {
        double x, y;
    };

    // The tooltip's top left corner, from the control's top left corner.
    static Point place(Rect control, double width, double height, double windowWidth,
                       double windowHeight, Side side);
    // "above", "below" or "right"; anything else is above.
    static Side side(std::string_view name);
};

} // namespace quarry
