#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <set>
#include <stop_token>

namespace quarry {

// A counting semaphore that serves waiters first come, first served: a released permit passes
// straight to the oldest waiter.
class AsyncSemaphore {
public:
    // Fewer than 1 permit counts as 1.
    explicit AsyncSemaphore(int permits);

    // Returns holding a permit; false (holding none) when `stop` is triggered first.
    bool acquire(std::stop_token stop = {});
    void release();
    // Callers waiting for a permit.
    std::size_t waiting() const;

private:
    mutable std::mutex mutex_;
    std::condition_variable_any granted_;
    int permits_;
    std::uint64_t nextTicket_ = 0;
    std::deque<std::uint64_t> waiters_;
    std::set<std::uint64_t> handedOver_;
};

} // namespace quarry
