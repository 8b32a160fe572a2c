#pragma once

#include <QtCore/QEvent>
#include <QtCore/Qt>

namespace quarry {

// Whether Alt was pressed and let go with nothing between: the desktop's way to reach a window's
// menu, which must not take Alt from Alt+key. Fed every key and pointer event the application
// sees; a key, a shortcut's key or a click while Alt is down makes it a chord, not a tap.
class AltKeyTap {
public:
    // True when this event completes a tap.
    bool feed(QEvent::Type type, int key, Qt::KeyboardModifiers modifiers, bool autoRepeat);
    // Alt is down alone: a release now would be a tap.
    bool armed() const { return armed_; }

private:
    bool armed_ = false;
};

} // namespace quarry
