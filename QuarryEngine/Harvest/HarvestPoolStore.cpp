/*
 * Answers lookups from the pool held in memory and passes saves through a fresh read of the file.
 * A lookup that drops expired entries notes when it did so; the next save repeats those removals
 * on the file's content before adding its own entry. One mutex guards both the pool and the notes.
 */
#include "QuarryEngine/Harvest/HarvestPoolStore.h"

namespace quarry {

HarvestPoolStore::HarvestPoolStore(const std::filesystem::path& root)
    : file_(root / "harvest-pool.json"), store_(file_.read()) {}

std::optional<HarvestPoolEntry> HarvestPoolStore::entry(const std::string& clusterId,
                                                        Timestamp now) {
    std::lock_guard guard(lock_);
    for (auto it = store_.clusters.begin(); it != store_.clusters.end();) {
        if (it->second.expiresAt > now) {
            ++it;
            continue;
        }
        pruned_.insert_or_assign(it->first, now);
        it = store_.clusters.erase(it);
    }
    auto it = store_.clusters.find(clusterId);
    if (it == store_.clusters.end() || !(it->second.expiresAt > now)) return std::nullopt;
    return it->second;
}

std::optional<std::string> HarvestPoolStore::lastHarvestedId(const std::string& clusterId) {
    std::lock_guard guard(lock_);
    auto it = store_.clusterHWM.find(clusterId);
    if (it == store_.clusterHWM.end()) return std::nullopt;
    return it->second;
}

void HarvestPoolStore::save(const HarvestPoolEntry& entry,
                            const std::optional<std::string>& lastHarvestedId) {
    std::lock_guard guard(lock_);
    auto apply = [&](HarvestPoolFile& pool) {
        pool.clusters.insert_or_assign(entry.clusterId, entry);
        if (lastHarvestedId) pool.clusterHWM.insert_or_assign(entry.clusterId, *lastHarvestedId);
    };
    // Left in place, the old note could make a later save drop this entry too, if it expires no
    // later than the noted time.
    pruned_.erase(entry.clusterId);
    auto merge = [&](HarvestPoolFile& pool) {
        for (const auto& [clusterId, at] : pruned_) {
            auto it = pool.clusters.find(clusterId);
            // Another process may have harvested the cluster since. With a prune noted at 1000, a
            // file entry expiring at 900 goes and one expiring at 5000 stays.
            if (it != pool.clusters.end() && !(it->second.expiresAt > at)) pool.clusters.erase(it);
        }
        apply(pool);
    };
    if (auto written = file_.change(merge))
        store_ = std::move(*written);
    else
        apply(store_);
}

} // namespace quarry
