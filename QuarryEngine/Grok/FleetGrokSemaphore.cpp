/*
 * Counts running calls in inUse_ and makes the rest wait by ticket, all under one mutex. A caller
 * that finds no slot queues its ticket in waiters_; release moves the oldest one to granted_, and
 * its owner then wakes and counts itself in. A successful acquire must be paired with one release.
 */
#include "QuarryEngine/Grok/FleetGrokSemaphore.h"

#include <algorithm>
#include <string>

#include "QuarryEngine/Grok/GrokPreferences.h"
#include "QuarryEngine/Platform/QYLog.h"

namespace quarry {

FleetGrokSemaphore::FleetGrokSemaphore(std::int64_t maxSlots)
    : maxSlots_(std::max<std::int64_t>(maxSlots, 1)) {}

FleetGrokSemaphore& FleetGrokSemaphore::shared(const std::filesystem::path& preferencesFile) {
    static FleetGrokSemaphore semaphore(
        GrokPreferencesFile::resolved(GrokPreferencesFile::currentBudget(), preferencesFile)
            .fleetMaxConcurrentGrok);
    return semaphore;
}

void FleetGrokSemaphore::log(const char* what) const {
    // Reads inUse_ without locking, so the caller must hold mutex_; locking it again here would
    // deadlock.
    QYLog::shared().log("harvest", std::string("fleet-grok ") + what + " inflight=" +
                                       std::to_string(inUse_) + "/" + std::to_string(maxSlots_));
}

bool FleetGrokSemaphore::acquire(std::stop_token stop) {
    std::unique_lock lock(mutex_);
    // A newcomer queues behind anyone already waiting or woken, so the order stays first come
    // first served.
    if (inUse_ < maxSlots_ && waiters_.empty() && granted_.empty()) {
        ++inUse_;
        log("acquire");
        return true;
    }
    auto ticket = nextTicket_++;
    waiters_.push_back(ticket);
    auto isGranted = [&] {
        return std::find(granted_.begin(), granted_.end(), ticket) != granted_.end();
    };
    wake_.wait(lock, stop, isGranted);
    // A grant that arrived along with the stop is kept. Otherwise the ticket must leave waiters_,
    // or a later release would hand its slot to nobody.
    if (!isGranted()) {
        waiters_.erase(std::find(waiters_.begin(), waiters_.end(), ticket));
        return false;
    }
    granted_.erase(std::find(granted_.begin(), granted_.end(), ticket));
    ++inUse_;
    log("acquire(after-wait)");
    return true;
}

void FleetGrokSemaphore::release() {
    std::lock_guard lock(mutex_);
    if (inUse_ > 0) --inUse_;
    if (!waiters_.empty()) {
        granted_.push_back(waiters_.front());
        waiters_.pop_front();
        // The waiters share one condition variable, so waking a single thread could miss the owner
        // of the granted ticket.
        wake_.notify_all();
    }
    log("release");
}

std::int64_t FleetGrokSemaphore::inflight() const {
    std::lock_guard lock(mutex_);
    return inUse_;
}

} // namespace quarry
