/*
 * Folds three conditions into one running flag: recently woken, window active, motion not reduced.
 * Each setter changes its own value, then calls wake() to restart the countdown or update() to
 * recompute the flag, which signals only when it flips. The timer running out clears the first
 * condition.
 */
#include "Quarry/Kit/MotionGate.h"

#include "Quarry/Kit/DesktopMotion.h"

namespace quarry {

MotionGate::MotionGate(QObject* parent) : QObject(parent) {
    still_.setSingleShot(true);
    // A coarse timer may end half a second late, and the animation with it.
    still_.setTimerType(Qt::PreciseTimer);
    still_.setInterval(defaultStillMilliseconds);
    connect(&still_, &QTimer::timeout, this, [this] {
        fresh_ = false;
        update();
    });
    auto& desktop = DesktopMotion::shared();
    reduced_ = desktop.reduced();
    connect(&desktop, &DesktopMotion::reducedChanged, this,
            [this] { setReduced(DesktopMotion::shared().reduced()); });
    wake();
}

void MotionGate::setWatch(const QVariant& value) {
    if (value == watch_) return;
    watch_ = value;
    Q_EMIT watchChanged();
    wake();
}

void MotionGate::setWindowActive(bool active) {
    if (active == windowActive_) return;
    windowActive_ = active;
    Q_EMIT windowActiveChanged();
    // Coming back to the window shows the animation again for a while.
    if (active)
        wake();
    else
        update();
}

void MotionGate::setStillMilliseconds(int milliseconds) {
    if (milliseconds == still_.interval()) return;
    still_.setInterval(milliseconds);
    Q_EMIT stillMillisecondsChanged();
    wake();
}

// Ending reduced motion does not restart the countdown: the animation resumes only if time is left
// on it.
void MotionGate::setReduced(bool reduced) {
    if (reduced == reduced_) return;
    reduced_ = reduced;
    update();
}

void MotionGate::wake() {
    fresh_ = true;
    // Starting a running QTimer restarts it, so a change 9 seconds into the default 10 gives a
    // full 10 more.
    still_.start();
    update();
}

void MotionGate::update() {
    const bool next = fresh_ && windowActive_ && !reduced_;
    if (next == running_) return;
    running_ = next;
    Q_EMIT runningChanged();
}

} // namespace quarry
