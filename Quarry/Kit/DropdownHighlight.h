#pragma once

namespace quarry {

// The keyboard rules of the kit's dropdown list, over row indexes.
struct DropdownHighlight {
    // One step down (+1) or up (-1), wrapping at both ends; an empty list keeps `highlight`.
    static int moved(int highlight, int step, int count);
    // Whether Return has a row to choose.
    static bool choosable(int highlight, int count) { return highlight >= 0 && highlight < count; }
    // The list is never narrower than this, whatever the caller asks for.
    static constexpr double minimumListWidth = 220;
    static double listWidth(double minWidth) {
        return minWidth > minimumListWidth ? minWidth : minimumListWidth;
    }
};

} // namespace quarry
