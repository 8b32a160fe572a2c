#pragma once

#include <QtCore/QObject>
#include <QtCore/QTimer>

namespace quarry {

// The one clock every relative time on screen ("5m ago") follows: it ticks every 30 s while the
// window is active, and once at once when the window becomes active again after a pause. Rows
// hold no timers of their own.
class RelativeTimeTicker : public QObject {
    Q_OBJECT

public:
    static constexpr int intervalMilliseconds = 30000;

    explicit RelativeTimeTicker(QObject* parent = nullptr, int interval = intervalMilliseconds);

    void setActive(bool active);
    bool isActive() const { return timer_.isActive(); }

Q_SIGNALS:
    // The relative times shown may have moved on.
    void tick();

private:
    QTimer timer_;
    bool active_ = false;
    bool ticked_ = false;
};

} // namespace quarry
