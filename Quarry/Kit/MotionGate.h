#pragma once

#include <QtCore/QObject>
#include <QtCore/QTimer>
#include <QtCore/QVariant>

namespace quarry {

// Whether one repeating animation (a breathing dot, pulse rings, a spinner) runs now: only while
// its window is shown and active, for `stillMilliseconds` after what it shows last changed or
// the window last became active, and never while motion is reduced (DesktopMotion). A window at
// rest then draws no frame at all. Main thread.
class MotionGate : public QObject {
    Q_OBJECT
    // What the animation shows (a tone, a step); each change runs it afresh.
    Q_PROPERTY(QVariant watch READ watch WRITE setWatch NOTIFY watchChanged)
    // The animation's window is shown and active.
    Q_PROPERTY(bool windowActive READ windowActive WRITE setWindowActive NOTIFY windowActiveChanged)
    Q_PROPERTY(bool running READ running NOTIFY runningChanged)
    Q_PROPERTY(int stillMilliseconds READ stillMilliseconds WRITE setStillMilliseconds NOTIFY
                   stillMillisecondsChanged)

public:
    static constexpr int defaultStillMilliseconds = 10000;

    explicit MotionGate(QObject* parent = nullptr);

    QVariant watch() const { return watch_; }
    void setWatch(const QVariant& value);
    bool windowActive() const { return windowActive_; }
    void setWindowActive(bool active);
    int stillMilliseconds() const { return still_.interval(); }
    void setStillMilliseconds(int milliseconds);
    bool running() const { return running_; }

    // Motion reduced, for a gate of its own (tests); otherwise followed from DesktopMotion.
    void setReduced(bool reduced);

Q_SIGNALS:
    void watchChanged();
    void windowActiveChanged();
    void stillMillisecondsChanged();
    void runningChanged();

private:
    void wake();
    void update();

    QVariant watch_;
    bool windowActive_ = false;
    bool reduced_ = false;
    bool fresh_ = false;
    bool running_ = false;
    QTimer still_;
};

} // namespace quarry
