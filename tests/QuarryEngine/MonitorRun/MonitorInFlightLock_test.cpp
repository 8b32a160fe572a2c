// The per-process in-flight guard of monitor runs.

#include <gtest/gtest.h>

#include "QuarryEngine/Monitor/MonitorInFlightLock.h"

namespace quarry {
namespace {
namespace QUARRY_UNIT {

TEST(MonitorInFlightLockTest, OneHolderPerMonitorUntilTheGuardEnds) {
    MonitorInFlightLock lock;
    {
        auto first = lock.acquire("m1");
        ASSERT_TRUE(first);
        EXPECT_FALSE(lock.acquire("m1"));
        // This guard is a temporary, so m2 is free again once the statement ends.
        EXPECT_TRUE(lock.acquire("m2")) << "other monitors run meanwhile";
        // Ownership of m1 passes to moved, so destroying the emptied first guard must not release
        // it.
        auto moved = std::move(*first);
        first.reset();
        EXPECT_TRUE(lock.isActive("m1")) << "a moved-from guard gives nothing back";
    }
    EXPECT_FALSE(lock.isActive("m1"));
    // Releasing a monitor that nobody holds must do no harm.
    lock.release("never-held");
    try {
        // Unwinding destroys the guard before the handler runs, so m3 can be taken again below.
        auto guard = lock.acquire("m3");
        throw std::runtime_error("run failed");
    } catch (const std::runtime_error&) {
    }
    EXPECT_TRUE(lock.acquire("m3")) << "an exception gives the place back";
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry
