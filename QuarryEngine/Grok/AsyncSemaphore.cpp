/*
 * Permits go out in ticket order: release() moves the oldest ticket from waiters_ to handedOver_
 * without raising permits_, so a newcomer cannot take the permit first, and acquire() wakes to
 * claim its own ticket.
 */
#include "QuarryEngine/Grok/AsyncSemaphore.h"

#include <algorithm>

namespace quarry {

AsyncSemaphore::AsyncSemaphore(int permits) : permits_(std::max(1, permits)) {}

bool AsyncSemaphore::acquire(std::stop_token stop) {
    std::unique_lock lock(mutex_);
    if (permits_ > 0 && waiters_.empty()) {
        --permits_;
        return true;
    }
    const auto ticket = nextTicket_++;
    waiters_.push_back(ticket);
    granted_.wait(lock, stop, [&] { return handedOver_.contains(ticket); });
    // A permit handed over just as the stop arrives is still taken here, otherwise it would be
    // lost.
    if (handedOver_.erase(ticket)) return true;
    waiters_.erase(std::find(waiters_.begin(), waiters_.end(), ticket));
    return false;
}

void AsyncSemaphore::release() {
    {
        std::lock_guard lock(mutex_);
        if (waiters_.empty()) {
            ++permits_;
            return;
        }
        handedOver_.insert(waiters_.front());
        waiters_.pop_front();
    }
    granted_.notify_all();
}

std::size_t AsyncSemaphore::waiting() const {
    std::lock_guard lock(mutex_);
    return waiters_.size();
}

} // namespace quarry
