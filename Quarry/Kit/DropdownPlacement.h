#pragma once

namespace quarry {

// Where the kit's dropdown list opens, relative to its field, so that it stays inside the
// window: below the field and from its left edge when there is room, else from its right edge
// or above it, and pushed inside when neither side has room.
struct DropdownPlacement {
    // The least distance kept from the window's edges.
    static constexpr double margin = 8;
    // The gap between the field and the list.
    static constexpr double gap = 4;

    // The list's left edge, from the field's left edge (`fieldLeft` in window coordinates).
    static double x(double fieldLeft, double fieldWidth, double listWidth, double windowWidth);
    // The list's top edge, from the field's top edge (`fieldTop` in window coordinates).
    static double y(double fieldTop, double fieldHeight, double listHeight, double windowHeight);
};

} // namespace quarry
