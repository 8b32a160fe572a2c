#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "QuarryCore/Error/Result.h"
#include "QuarryCore/Grok/GrokSessionRecord.h"
#include "QuarryCore/JSON/Timestamp.h"
#include "QuarryEngine/Grok/GrokToolApproval.h"
#include "QuarryEngine/Grok/WarmGrokWorker.h"
#include "QuarryEngine/Platform/Files.h"

namespace quarry {

// The warm workers of one process, one per session key and tool approval, at most `maxWorkers`
// of them: the least recently used is shut down to make room. Every worker that leaves the pool
// (evicted, reaped, found dead, shut down by key, or at shutdownAll) has its agent stopped and
// reaped. Safe to use from several threads; no lock is held while a worker shuts down or the
// factory runs.
class WarmGrokWorkerPool {
public:
    // A worker that refuses permission requests never serves a turn that may grant them, so the
    // approval is part of the key.
    struct Key {
        GrokSessionRecord::Key session;
        GrokToolApproval approval = GrokToolApproval::approveAll;
        bool operator==(const Key&) const = default;
    };
    struct KeyHash {
        std::size_t operator()(const Key& key) const;
    };
    using FactoryResult = Result<std::shared_ptr<WarmGrokWorker>, FileError>;
    using Factory = std::function<FactoryResult()>;

    // The pool of this process, 3 workers: one per process, because the agents it keeps warm
    // are this process's children and the cap on them is the machine's, not a caller's. Call
    // shutdownAll() before the program exits; its agents are also stopped when the pool is
    // destroyed at exit.
    static WarmGrokWorkerPool& shared();

    // A limit below 1 counts as 1.
    explicit WarmGrokWorkerPool(int maxWorkers);
    ~WarmGrokWorkerPool();
    WarmGrokWorkerPool(const WarmGrokWorkerPool&) = delete;
    WarmGrokWorkerPool& operator=(const WarmGrokWorkerPool&) = delete;

    // The live worker for the key, or a new one from the factory (after a dead one is dropped
    // and, at the limit, the least recently used is shut down). A factory failure is passed on.
    FactoryResult worker(const Key& key, const Factory& factory);
    // Removes the key's worker, if any, and shuts it down.
    void shutdown(const Key& key);
    // Shuts down and removes every worker last used more than `ttlSeconds` before `now`.
    void reapIdle(double ttlSeconds, Timestamp now);
    // Shuts down every worker and empties the pool.
    void shutdownAll();
    // Entries, dead ones included.
    std::size_t count() const;
    int maxWorkers() const { return maxWorkers_; }

private:
    // Takes the least recently used entry out of the map; null when it is empty.
    std::shared_ptr<WarmGrokWorker> takeLeastRecentlyUsed(const Key* keep);

    const int maxWorkers_;
    mutable std::mutex mutex_;
    std::unordered_map<Key, std::shared_ptr<WarmGrokWorker>, KeyHash> workers_;
};

} // namespace quarry
