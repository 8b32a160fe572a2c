/*
 * Keeps the set of monitors now running in this process, guarded by one mutex. `acquire` wraps a
 * successful tryAcquire in a Guard, whose destructor releases the monitor.
 */
#include "QuarryEngine/Monitor/MonitorInFlightLock.h"

#include "QuarryEngine/Platform/QYLog.h"

namespace quarry {

MonitorInFlightLock& MonitorInFlightLock::shared() {
    static MonitorInFlightLock instance;
    return instance;
}

bool MonitorInFlightLock::tryAcquire(const std::string& monitorId) {
    // The lookup and the insert share one lock, so two threads asking for the same monitor cannot
    // both succeed.
    std::lock_guard guard(lock_);
    if (active_.contains(monitorId)) {
        // Only queues the line.
        QYLog::shared().log("harvest", "monitor=" + monitorId + " SKIP duplicate in-flight run");
        return false;
    }
    active_.insert(monitorId);
    return true;
}

void MonitorInFlightLock::release(const std::string& monitorId) {
    std::lock_guard guard(lock_);
    active_.erase(monitorId);
}

bool MonitorInFlightLock::isActive(const std::string& monitorId) {
    std::lock_guard guard(lock_);
    return active_.contains(monitorId);
}

std::optional<MonitorInFlightLock::Guard>
MonitorInFlightLock::acquire(const std::string& monitorId) {
    if (!tryAcquire(monitorId)) return std::nullopt;
    return Guard(*this, monitorId);
}

// Holds a plain pointer, so the lock object must outlive its guards.
MonitorInFlightLock::Guard::Guard(MonitorInFlightLock& owner, std::string monitorId)
    : owner_(&owner), monitorId_(std::move(monitorId)) {}

MonitorInFlightLock::Guard::Guard(Guard&& other) noexcept
    : owner_(other.owner_), monitorId_(std::move(other.monitorId_)) {
    // The source gives up its owner, so only the new guard releases the monitor.
    other.owner_ = nullptr;
}

MonitorInFlightLock::Guard::~Guard() {
    if (owner_) owner_->release(monitorId_);
}

} // namespace quarry
