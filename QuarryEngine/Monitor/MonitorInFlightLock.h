#pragma once

#include <mutex>
#include <optional>
#include <set>
#include <string>

namespace quarry {

// Lets at most one run of a monitor be in flight in this process. Per process only: another
// process may run the same monitor at the same time, and the lead store's file lock serialises
// their writes. The lock is held only for the set operation, never across a run's work.
class MonitorInFlightLock {
public:
    // Holds one monitor's place from a successful acquire until it is destroyed, so every way
    // out of a run, a thrown exception included, gives the place back.
    class Guard {
    public:
        Guard(Guard&& other) noexcept;
        Guard& operator=(Guard&&) = delete;
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;
        ~Guard();

        const std::string& monitorId() const { return monitorId_; }

    private:
        friend class MonitorInFlightLock;
        Guard(MonitorInFlightLock& owner, std::string monitorId);

        MonitorInFlightLock* owner_;
        std::string monitorId_;
    };

    // The process-wide instance, created on first use: one per process, because it answers
    // whether any run of this process holds a monitor.
    static MonitorInFlightLock& shared();

    // False (and a "SKIP duplicate in-flight run" log line) when the id is already held.
    bool tryAcquire(const std::string& monitorId);
    // An id that is not held is no error.
    void release(const std::string& monitorId);
    // `tryAcquire` as a guard; none when the id is already held.
    std::optional<Guard> acquire(const std::string& monitorId);

    bool isActive(const std::string& monitorId);

private:
    std::mutex lock_;
    std::set<std::string> active_;
};

} // namespace quarry
