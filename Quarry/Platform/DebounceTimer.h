#pragma once

#include <functional>
#include <memory>
#include <optional>

#include <QtCore/QObject>
#include <QtCore/QTimer>

#include "Quarry/Platform/Clock.h"

namespace quarry {

// A single-shot wait that each start restarts: only the last start's action runs, once the wait
// has passed without another start. Lives on the main thread.
class DebounceTimer {
public:
    virtual ~DebounceTimer() = default;
    virtual void start(int milliseconds, std::function<void()> action) = 0;
    virtual void cancel() = 0;

    // On the event loop's timers.
    static std::unique_ptr<DebounceTimer> make();
};

// Moved by a test's clock instead of the event loop.
class FakeDebounceTimer : public DebounceTimer {
public:
    explicit FakeDebounceTimer(std::shared_ptr<FakeClock> clock) : clock_(std::move(clock)) {}
    void start(int milliseconds, std::function<void()> action) override {
        due_ = clock_->now().addingSeconds(milliseconds / 1000.0);
        action_ = std::move(action);
    }
    void cancel() override { due_.reset(); }
    // Runs the action when its time has come on the clock.
    void poll() {
        if (!due_ || clock_->now() < *due_) return;
        due_.reset();
        action_();
    }
    bool pending() const { return due_.has_value(); }

private:
    std::shared_ptr<FakeClock> clock_;
    std::optional<Timestamp> due_;
    std::function<void()> action_;
};

} // namespace quarry
