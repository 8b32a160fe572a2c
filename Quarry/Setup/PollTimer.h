#pragma once

#include <chrono>
#include <functional>
#include <memory>

namespace quarry {

// One sleep of a polling loop at a time: a wake after a delay, which cutting it short brings
// forward. The real one is a Qt timer on the main thread; tests fire a fake one by hand, so that
// no test waits for the real delay.
class PollTimer {
public:
    virtual ~PollTimer() = default;
    // Replaces any pending wake; `wake` runs on the main thread, once.
    virtual void schedule(std::chrono::milliseconds after, std::function<void()> wake) = 0;
    // A pending wake runs soon, as if its time had come.
    virtual void cutShort() = 0;

    // The main thread's timer.
    static std::unique_ptr<PollTimer> qt();
};

using PollTimerFactory = std::function<std::unique_ptr<PollTimer>()>;

} // namespace quarry
