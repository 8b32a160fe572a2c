/*
 * Turns an arrow, Home or End key into the index that takes the focus, or -1.
 */
#include "Quarry/Kit/RovingFocus.h"

#include <QtCore/Qt>

namespace quarry {

int RovingFocus::target(int from, int key, int count, Axis axis) {
    if (count <= 0) return -1;
    const int back = axis == Axis::row ? Qt::Key_Left : Qt::Key_Up;
    const int forth = axis == Axis::row ? Qt::Key_Right : Qt::Key_Down;
    int to = -1;
    if (key == back)
        to = from - 1;
    else if (key == forth)
        to = from + 1;
    else if (key == Qt::Key_Home)
        to = 0;
    else if (key == Qt::Key_End)
        to = count - 1;
    // With three items, Key_Right from 2 gives 3 and Home from 0 gives 0; both become -1.
    if (to < 0 || to >= count || to == from) return -1;
    return to;
}

} // namespace quarry
