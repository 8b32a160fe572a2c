#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

namespace quarry {

// The app's worker threads for blocking backend calls: work runs in the order it was given, a
// new thread starts when every thread is busy (up to `maxThreads`), and a thread idle for a while
// ends. Built on the standard library's locks, so that the race checker sees every hand-over.
class WorkerPool {
public:
    explicit WorkerPool(std::size_t maxThreads) : maxThreads_(maxThreads) {}
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    void start(std::function<void()> work);
    // Waits until no work is queued or running, at most `timeout`; true when idle.
    bool waitForIdle(std::chrono::milliseconds timeout);
    // At the end of the program: lets every thread end once the queue is empty, and waits for
    // them at most `timeout`; true when none is left. Work started later starts threads again.
    bool stop(std::chrono::milliseconds timeout);
    // Whether the pool is stopping (since `stop`, until work is started again): work that only
    // waits can end early.
    bool isStopping();

    static constexpr std::chrono::seconds idleThreadLifetime{30};

private:
    void run();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::condition_variable ended_;
    bool stopping_ = false;
    std::deque<std::function<void()>> queue_;
    std::size_t maxThreads_;
    std::size_t threads_ = 0;
    std::size_t waiting_ = 0;
    std::size_t busy_ = 0;
};

} // namespace quarry
