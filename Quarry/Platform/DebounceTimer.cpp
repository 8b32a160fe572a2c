/*
 * Runs a debounced action on a single-shot QTimer, whose restart drops the wait already under way.
 */
#include "Quarry/Platform/DebounceTimer.h"

namespace quarry {

namespace {

class QtDebounceTimer : public DebounceTimer {
public:
    QtDebounceTimer() {
        timer_.setSingleShot(true);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            if (action_) action_();
        });
    }
    void start(int milliseconds, std::function<void()> action) override {
        // Replaced before the restart, so a timeout can only meet the action of the latest start.
        action_ = std::move(action);
        timer_.start(milliseconds);
    }
    void cancel() override { timer_.stop(); }

private:
    QTimer timer_;
    std::function<void()> action_;
};

} // namespace

std::unique_ptr<DebounceTimer> DebounceTimer::make() {
    return std::make_unique<QtDebounceTimer>();
}

} // namespace quarry
