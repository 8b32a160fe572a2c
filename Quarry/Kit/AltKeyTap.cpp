/*
 * A one-flag state machine: a fresh press of Alt alone arms it, another key or a pointer press
 * disarms it, and the release of Alt reports whether it was still armed.
 */
#include "Quarry/Kit/AltKeyTap.h"

#include <utility>

namespace quarry {

bool AltKeyTap::feed(QEvent::Type type, int key, Qt::KeyboardModifiers modifiers, bool autoRepeat) {
    switch (type) {
    case QEvent::KeyPress:
    case QEvent::ShortcutOverride:
        if (key != Qt::Key_Alt) {
            armed_ = false;
        } else if (type == QEvent::KeyPress && !autoRepeat) {
            // Alt under Ctrl, Shift or Meta starts a chord of its own.
            armed_ = (modifiers & ~(Qt::AltModifier | Qt::KeypadModifier)) == Qt::NoModifier;
        }
        return false;
    case QEvent::KeyRelease:
        if (key != Qt::Key_Alt || autoRepeat) return false;
        // Reads and clears the flag together, so a second release without a new press is no tap.
        return std::exchange(armed_, false);
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::TouchBegin:
    case QEvent::WindowDeactivate:
        armed_ = false;
        return false;
    default:
        return false;
    }
}

} // namespace quarry
