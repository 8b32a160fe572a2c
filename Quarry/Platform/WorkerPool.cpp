/*
 * Runs queued work on detached threads that share one mutex. A call to start queues the work and
 * either adds a thread or wakes a waiting one, and run takes items from the front until it idles
 * out or the pool stops. The waits in stop and waitForIdle rest on counters that run changes under
 * the lock before it signals.
 */
#include "Quarry/Platform/WorkerPool.h"

#include <thread>

namespace quarry {

void WorkerPool::start(std::function<void()> work) {
    std::lock_guard lock(mutex_);
    stopping_ = false;
    queue_.push_back(std::move(work));
    if (waiting_ == 0 && threads_ < maxThreads_) {
        ++threads_;
        // Detached: the pool is never destroyed, and a call still running when the process
        // ends must not hold it up.
        std::thread([this] { run(); }).detach();
    } else {
        wake_.notify_one();
    }
}

void WorkerPool::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        while (queue_.empty()) {
            ++waiting_;
            const bool woken = wake_.wait_for(lock, idleThreadLifetime,
                                              [this] { return !queue_.empty() || stopping_; });
            --waiting_;
            // Stopping still drains the queue: while work is left, a woken thread goes on to take
            // it.
            if (!woken || (stopping_ && queue_.empty())) {
                --threads_;
                ended_.notify_all();
                return;
            }
        }
        auto work = std::move(queue_.front());
        queue_.pop_front();
        ++busy_;
        lock.unlock();
        work();
        // Destroys the captures while unlocked, so a destructor that calls the pool cannot
        // deadlock, and before busy_ drops, so an idle pool no longer holds them.
        work = nullptr;
        lock.lock();
        --busy_;
        if (busy_ == 0 && queue_.empty()) idle_.notify_all();
    }
}

bool WorkerPool::stop(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    stopping_ = true;
    wake_.notify_all();
    return ended_.wait_for(lock, timeout, [this] { return threads_ == 0; });
}

bool WorkerPool::isStopping() {
    std::lock_guard lock(mutex_);
    return stopping_;
}

bool WorkerPool::waitForIdle(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return idle_.wait_for(lock, timeout, [this] { return busy_ == 0 && queue_.empty(); });
}

} // namespace quarry
