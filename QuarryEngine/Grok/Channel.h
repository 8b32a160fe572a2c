#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <stop_token>
#include <utility>
#include <variant>

namespace quarry {

// A stream of values from producers to one consumer with unbounded buffering. It ends once,
// normally or with an error; values put in before the end are still taken out after it.
template <class T, class E = std::monostate> class Channel {
public:
    using Clock = std::chrono::steady_clock;
    struct Ended {
        std::optional<E> error;
        bool operator==(const Ended&) const = default;
    };
    // The deadline passed, or the stop token was triggered, with nothing to take.
    struct TimedOut {
        bool operator==(const TimedOut&) const = default;
    };
    using Item = std::variant<T, Ended, TimedOut>;

    // False when the channel has ended; the value is dropped.
    bool push(T value) {
        {
            std::lock_guard lock(mutex_);
            if (ended_) return false;
            queue_.push_back(std::move(value));
        }
        ready_.notify_all();
        return true;
    }

    // The first end wins; true when this call ended the channel.
    bool close(std::optional<E> error = std::nullopt) {
        {
            std::lock_guard lock(mutex_);
            if (ended_) return false;
            ended_ = true;
            error_ = std::move(error);
        }
        ready_.notify_all();
        return true;
    }

    bool isEnded() const {
        std::lock_guard lock(mutex_);
        return ended_;
    }

    Item pop(std::optional<Clock::time_point> deadline = std::nullopt, std::stop_token stop = {}) {
        std::unique_lock lock(mutex_);
        auto ready = [&] { return !queue_.empty() || ended_; };
        if (deadline)
            ready_.wait_until(lock, stop, *deadline, ready);
        else
            ready_.wait(lock, stop, ready);
        if (!queue_.empty()) {
            T value = std::move(queue_.front());
            queue_.pop_front();
            return value;
        }
        if (ended_) return Ended{error_};
        return TimedOut{};
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable_any ready_;
    std::deque<T> queue_;
    bool ended_ = false;
    std::optional<E> error_;
};

} // namespace quarry
