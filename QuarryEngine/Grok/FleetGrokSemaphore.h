#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <mutex>
#include <stop_token>

namespace quarry {

// Limits the Grok harvest calls running at once in this process, first come first served.
class FleetGrokSemaphore {
public:
    explicit FleetGrokSemaphore(std::int64_t maxSlots);
    // Sized once, from the current budget as the economy mode of `preferencesFile` resolves it
    // at first use; one per process, because it caps the Grok calls of all this process's runs
    // together.
    static FleetGrokSemaphore& shared(const std::filesystem::path& preferencesFile);

    // Waits its turn; false when `stop` was requested first (no slot is then held).
    bool acquire(std::stop_token stop = {});
    void release();
    std::int64_t inflight() const;
    std::int64_t maxSlots() const { return maxSlots_; }

private:
    void log(const char* what) const;

    const std::int64_t maxSlots_;
    mutable std::mutex mutex_;
    std::condition_variable_any wake_;
    std::int64_t inUse_ = 0;
    // Tickets of the waiters in arrival order; a release hands its slot to the first.
    std::deque<std::uint64_t> waiters_;
    std::uint64_t nextTicket_ = 0;
    // Tickets that were handed a slot and have not yet woken to take it.
    std::deque<std::uint64_t> granted_;
};

} // namespace quarry
