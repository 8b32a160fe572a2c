#pragma once

#include <atomic>
#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "QuarryEngine/Grok/GrokCommandRunner.h"
#include "QuarryEngine/Grok/GrokWorkUnit.h"

namespace quarry {

// Runs batches of Grok work units through a runner: at most the priority's limit of one batch at
// once, each unit with its own time limit, one result per unit sorted by id. cancelAll() is for
// good: every unit that gets its turn afterwards ends as cancelled without running.
class GrokWorkerQueue {
public:
    // A time limit ran out.
    struct TimeoutError {};
    // The caller's stop token was triggered.
    struct Cancelled {};
    template <class T> using Timed = std::variant<T, TimeoutError, Cancelled>;

    // The error text of a unit whose run was stopped by its caller.
    static constexpr const char* cancellationText = "cancelled";

    // Limits below 1 count as 1.
    GrokWorkerQueue(std::shared_ptr<GrokCommandRunner> runner, int maxInteractive,
                    int maxBackground);

    // Blocks until every unit has ended; never fails. `stop` stops the units of this call.
    std::vector<WorkUnitResult> run(const std::vector<GrokWorkUnit>& units, QueuePriority priority,
                                    std::stop_token stop = {});
    void cancelAll() { cancelled_.store(true); }

    // Runs `operation` on its own thread for at most `seconds`; past that (or when `outer` is
    // triggered) it is asked to stop and waited for, and the time-out (or the cancellation) is
    // the result. An exception of the operation is passed on.
    template <class T>
    static Timed<T> withTimeout(double seconds, const std::function<T(std::stop_token)>& operation,
                                std::stop_token outer = {});

    // "timed out after 30.0s": the shortest decimal that reads back the same, with a fraction.
    static std::string timeoutText(double seconds);
    // A limit that is not finite, negative, or 2^64 nanoseconds or more.
    static bool isValidTimeout(double seconds);

private:
    WorkUnitResult runOne(const GrokWorkUnit& unit, std::stop_token stop);

    const std::shared_ptr<GrokCommandRunner> runner_;
    const int maxInteractive_;
    const int maxBackground_;
    std::atomic<bool> cancelled_{false};
};

template <class T>
GrokWorkerQueue::Timed<T>
GrokWorkerQueue::withTimeout(double seconds, const std::function<T(std::stop_token)>& operation,
                             std::stop_token outer) {
    std::mutex mutex;
    std::condition_variable_any done;
    std::optional<T> value;
    std::exception_ptr failure;
    bool finished = false;
    std::jthread worker([&](std::stop_token stop) {
        std::optional<T> result;
        std::exception_ptr error;
        try {
            result.emplace(operation(stop));
        } catch (...) {
            error = std::current_exception();
        }
        {
            std::lock_guard lock(mutex);
            value = std::move(result);
            failure = error;
            finished = true;
        }
        done.notify_all();
    });
    const auto limit = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(seconds));
    std::unique_lock lock(mutex);
    const bool inTime = done.wait_until(lock, outer, std::chrono::steady_clock::now() + limit,
                                        [&] { return finished; });
    lock.unlock();
    if (!inTime) worker.request_stop();
    // The operation is waited for in every case, so nothing it touches outlives this call.
    worker.join();
    if (inTime) {
        if (failure) std::rethrow_exception(failure);
        return std::move(*value);
    }
    if (outer.stop_requested()) return Cancelled{};
    return TimeoutError{};
}

} // namespace quarry
