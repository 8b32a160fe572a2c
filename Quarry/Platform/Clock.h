#pragma once

#include <atomic>
#include <memory>

#include "QuarryCore/JSON/Timestamp.h"

namespace quarry {

// The current time, injected wherever the app compares times, so that tests can set it.
class Clock {
public:
    virtual ~Clock() = default;
    virtual Timestamp now() const = 0;

    // The system clock, shared.
    static std::shared_ptr<Clock> system();
};

// A clock that stands still until a test moves it.
class FakeClock : public Clock {
public:
    explicit FakeClock(Timestamp start) : micros_(start.microsecondsSince1970()) {}
    Timestamp now() const override { return Timestamp::fromMicroseconds(micros_.load()); }
    void set(Timestamp at) { micros_.store(at.microsecondsSince1970()); }
    void advance(double seconds) { set(now().addingSeconds(seconds)); }

private:
    std::atomic<std::int64_t> micros_;
};

} // namespace quarry
