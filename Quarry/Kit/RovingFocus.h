#pragma once

namespace quarry {

// Where the keys take the focus in a group that is one Tab stop: the arrows along the group's
// axis step to the neighbour, Home and End to the ends; no wrapping. -1 when the key does not
// move it (another key, an end already reached, an empty group), so the key goes on to the parent.
struct RovingFocus {
    enum class Axis { row, column };
    static int target(int from, int key, int count, Axis axis);
};

} // namespace quarry
