/*
 * Supplies the real time through one shared SystemClock, made on the first call to system.
 */
#include "Quarry/Platform/Clock.h"

namespace quarry {

namespace {

class SystemClock : public Clock {
public:
    Timestamp now() const override { return Timestamp::now(); }
};

} // namespace

std::shared_ptr<Clock> Clock::system() {
    static const auto clock = std::make_shared<SystemClock>();
    return clock;
}

} // namespace quarry
