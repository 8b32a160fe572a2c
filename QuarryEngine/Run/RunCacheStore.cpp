/*
 * Answers for cached runs and read cursors from a copy in memory, and sends both kinds of change
 * through one helper that tries the file first. The mutex guards the memory copy; a change holds
 * it through the file write too, so readers in this process wait for that write.
 */
#include "QuarryEngine/Run/RunCacheStore.h"

#include <algorithm>

#include "QuarryCore/Run/ReadDerivation.h"

namespace quarry {

RunCacheStore::RunCacheStore(const std::filesystem::path& root)
    : file_(root / "run-cache.json"), cache_(file_.read()) {}

std::vector<CachedRun> RunCacheStore::cachedRuns() const {
    std::vector<CachedRun> out;
    {
        std::lock_guard guard(lock_);
        for (const auto& [key, run] : cache_.cachedRuns) out.push_back(run);
    }
    // Sorting works on the copies, after the lock is released; runs completed at the same time
    // stay in the map's key order.
    std::stable_sort(out.begin(), out.end(),
                     [](const auto& a, const auto& b) { return a.completedAt > b.completedAt; });
    return out;
}

std::optional<CachedRun> RunCacheStore::cachedRun(const SurfaceKey& surface) const {
    std::lock_guard guard(lock_);
    auto it = cache_.cachedRuns.find(surface.rawValue);
    if (it == cache_.cachedRuns.end()) return std::nullopt;
    return it->second;
}

std::optional<ReadCursor> RunCacheStore::readCursor(const SurfaceKey& surface) const {
    std::lock_guard guard(lock_);
    auto it = cache_.readCursors.find(surface.rawValue);
    if (it == cache_.readCursors.end()) return std::nullopt;
    return it->second;
}

// The caller must already hold lock_, since cache_ is replaced or edited here and a std::mutex
// cannot be taken a second time.
void RunCacheStore::changeLocked(const std::function<void(RunCacheFile&)>& edit) {
    if (auto written = file_.change(edit))
        cache_ = std::move(*written);
    else
        edit(cache_);
}

void RunCacheStore::saveCachedRun(const CachedRun& run) {
    std::lock_guard guard(lock_);
    changeLocked(
        [&](RunCacheFile& c) { c.cachedRuns.insert_or_assign(run.surface.rawValue, run); });
}

ReadCursor RunCacheStore::markRead(const CachedRun& run, Timestamp at) {
    ReadCursor cursor{run.surface, at, ReadDerivation::resultId(run)};
    std::lock_guard guard(lock_);
    changeLocked(
        [&](RunCacheFile& c) { c.readCursors.insert_or_assign(cursor.surface.rawValue, cursor); });
    return cursor;
}

} // namespace quarry
