#include "Quarry/Setup/PollTimer.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QTimer>

namespace quarry {
namespace {

class QtPollTimer : public PollTimer {
public:
    QtPollTimer() {
        timer_.setSingleShot(true);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            // Run from the event loop, not inside the timer's own signal: the wake may end the
            // loop that owns this timer.
            auto wake = std::move(wake_);
            wake_ = nullptr;
            if (wake)
                QMetaObject::invokeMethod(
                    QCoreApplication::instance(), [wake = std::move(wake)] { wake(); },
                    Qt::QueuedConnection);
        });
    }
    void schedule(std::chrono::milliseconds after, std::function<void()> wake) override {
        wake_ = std::move(wake);
        timer_.start(after);
    }
    void cutShort() override {
        if (timer_.isActive()) timer_.start(0);
    }

private:
    QTimer timer_;
    std::function<void()> wake_;
};

} // namespace

std::unique_ptr<PollTimer> PollTimer::qt() {
    return std::make_unique<QtPollTimer>();
}

} // namespace quarry
