/*
 * Raises a flag on a press and lowers it by timer, signalling only real changes.
 */
#include "Quarry/Models/CopyFlag.h"

#include <QtCore/QTimer>

namespace quarry {

CopyFlag::CopyFlag(int resetMs, QObject* parent) : QObject(parent), resetMs_(resetMs) {}

void CopyFlag::press() {
    set(true);
    // `this` as context drops the timer if the flag is destroyed first.
    QTimer::singleShot(resetMs_, this, [this] { set(false); });
}

void CopyFlag::clear() {
    set(false);
}

void CopyFlag::set(bool on) {
    if (copied_ == on) return;
    copied_ = on;
    Q_EMIT copiedChanged();
}

} // namespace quarry
