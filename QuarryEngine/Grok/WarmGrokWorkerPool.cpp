/*
 * Hands out warm workers by key and bounds how many are kept. Workers are chosen and taken out of
 * the map under the mutex, then shut down after it is released, since a shutdown can wait seconds
 * for its agent. A request for a missing key therefore has two locked phases with the factory
 * between them, and the second must allow for what other threads did meanwhile.
 */
#include "QuarryEngine/Grok/WarmGrokWorkerPool.h"

#include <algorithm>
#include <vector>

namespace quarry {

std::size_t WarmGrokWorkerPool::KeyHash::operator()(const Key& key) const {
    // The same session under two approvals gets two different hashes; equality still decides a
    // match.
    return std::hash<GrokSessionRecord::Key>()(key.session) * 31 +
           static_cast<std::size_t>(key.approval);
}

WarmGrokWorkerPool& WarmGrokWorkerPool::shared() {
    static WarmGrokWorkerPool pool(3);
    return pool;
}

WarmGrokWorkerPool::WarmGrokWorkerPool(int maxWorkers) : maxWorkers_(std::max(1, maxWorkers)) {}

WarmGrokWorkerPool::~WarmGrokWorkerPool() {
    shutdownAll();
}

// The caller must hold mutex_ and, once it is released, shut down the worker it gets. Also gives
// null when `keep` is the sole entry.
std::shared_ptr<WarmGrokWorker> WarmGrokWorkerPool::takeLeastRecentlyUsed(const Key* keep) {
    auto chosen = workers_.end();
    Timestamp earliest = Timestamp(Timestamp::TimePoint::max());
    for (auto it = workers_.begin(); it != workers_.end(); ++it) {
        if (keep && it->first == *keep) continue;
        const Timestamp used = it->second->lastUsedAt();
        if (used < earliest) {
            earliest = used;
            chosen = it;
        }
    }
    if (chosen == workers_.end()) return nullptr;
    auto worker = std::move(chosen->second);
    workers_.erase(chosen);
    return worker;
}

WarmGrokWorkerPool::FactoryResult WarmGrokWorkerPool::worker(const Key& key,
                                                             const Factory& factory) {
    std::vector<std::shared_ptr<WarmGrokWorker>> leaving;
    auto shutDownLeaving = [&] {
        for (auto& w : leaving) w->shutdown();
        leaving.clear();
    };
    {
        std::lock_guard lock(mutex_);
        if (auto it = workers_.find(key); it != workers_.end()) {
            if (!it->second->isDead()) return it->second;
            // Its agent may still run (it died of a time-out or a lost session); it is stopped.
            leaving.push_back(std::move(it->second));
            workers_.erase(it);
        }
        // Makes room for the one to come: with a limit of 3 and 3 entries, one leaves.
        if (static_cast<int>(workers_.size()) >= maxWorkers_)
            if (auto evicted = takeLeastRecentlyUsed(nullptr))
                leaving.push_back(std::move(evicted));
    }
    // The evicted agent is gone before the new one starts.
    shutDownLeaving();

    // If this fails, the worker evicted above is already gone. As no lock is held, two callers can
    // both be here for one key.
    std::shared_ptr<WarmGrokWorker> created = QY_TRY(factory());

    std::shared_ptr<WarmGrokWorker> result = created;
    {
        std::lock_guard lock(mutex_);
        auto [it, inserted] = workers_.try_emplace(key, created);
        if (!inserted) {
            // Another caller made one for this key meanwhile; the live one stays.
            if (it->second->isDead()) {
                leaving.push_back(std::exchange(it->second, created));
            } else {
                // This caller's own worker is surplus: it is shut down and the other one is handed
                // out.
                leaving.push_back(created);
                result = it->second;
            }
        }
        // Callers with other keys may have filled the pool while the lock was free. The key just
        // served is spared, or the worker about to be returned could be shut down.
        while (static_cast<int>(workers_.size()) > maxWorkers_)
            if (auto evicted = takeLeastRecentlyUsed(&key))
                leaving.push_back(std::move(evicted));
            else
                break;
    }
    shutDownLeaving();
    return result;
}

void WarmGrokWorkerPool::shutdown(const Key& key) {
    std::shared_ptr<WarmGrokWorker> removed;
    {
        std::lock_guard lock(mutex_);
        auto it = workers_.find(key);
        if (it == workers_.end()) return;
        removed = std::move(it->second);
        workers_.erase(it);
    }
    removed->shutdown();
}

void WarmGrokWorkerPool::reapIdle(double ttlSeconds, Timestamp now) {
    // With `now` at 1000 s and a ttl of 600, the cutoff is 400: a worker last used at 399 leaves,
    // one used at exactly 400 stays.
    const Timestamp cutoff = now.addingSeconds(-ttlSeconds);
    std::vector<std::shared_ptr<WarmGrokWorker>> leaving;
    {
        std::lock_guard lock(mutex_);
        for (auto it = workers_.begin(); it != workers_.end();) {
            if (it->second->isIdle(cutoff)) {
                leaving.push_back(std::move(it->second));
                it = workers_.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (auto& w : leaving) w->shutdown();
}

void WarmGrokWorkerPool::shutdownAll() {
    std::unordered_map<Key, std::shared_ptr<WarmGrokWorker>, KeyHash> all;
    {
        std::lock_guard lock(mutex_);
        // The swap empties the pool in one step, so a caller arriving during the shutdowns finds
        // none of the leaving workers.
        all.swap(workers_);
    }
    for (auto& [key, w] : all) w->shutdown();
}

std::size_t WarmGrokWorkerPool::count() const {
    std::lock_guard lock(mutex_);
    return workers_.size();
}

} // namespace quarry
