#include "Quarry/Platform/RelativeTimeTicker.h"

namespace quarry {

RelativeTimeTicker::RelativeTimeTicker(QObject* parent, int interval) : QObject(parent) {
    timer_.setInterval(interval);
    connect(&timer_, &QTimer::timeout, this, &RelativeTimeTicker::tick);
}

void RelativeTimeTicker::setActive(bool active) {
    if (active == active_) return;
    active_ = active;
    if (!active) {
        timer_.stop();
        return;
    }
    // The first activation finds the times fresh from their load; a later one may not.
    if (ticked_) Q_EMIT tick();
    ticked_ = true;
    timer_.start();
}

} // namespace quarry
