#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stop_token>
#include <thread>

namespace quarry {

// A pause that a stop request cuts short, so that a cancelled operation does not sit out its
// back-off or poll interval. True when the whole pause passed, false when it was stopped.
template <class Rep, class Period>
bool sleepUnlessStopped(std::chrono::duration<Rep, Period> pause, std::stop_token stop) {
    if (stop.stop_requested()) return false;
    if (!stop.stop_possible()) {
        std::this_thread::sleep_for(pause);
        return true;
    }
    std::mutex mutex;
    std::condition_variable_any wake;
    std::unique_lock lock(mutex);
    return !wake.wait_for(lock, stop, pause, [] { return false; });
}

} // namespace quarry
