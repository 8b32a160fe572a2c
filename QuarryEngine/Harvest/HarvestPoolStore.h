#pragma once

#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "QuarryEngine/Harvest/HarvestPoolEntry.h"
#include "QuarryEngine/Store/SharedJSONFile.h"

namespace quarry {

// Per operator cluster, the latest shared harvest and the cluster's high-water post id, in
// harvest-pool.json. Knows nothing of monitors, searches or the clock: callers pass the time.
// Read once at creation and answered from memory; each save writes its own cluster into a
// fresh read of the file under the lock beside it, so that processes sharing the file keep
// each other's clusters. No operation reports an error: a missing or damaged file is an empty
// pool, and a save that cannot be written stays in memory.
class HarvestPoolStore {
public:
    // Never fails and never writes.
    explicit HarvestPoolStore(const std::filesystem::path& root);
    HarvestPoolStore(const HarvestPoolStore&) = delete;
    HarvestPoolStore& operator=(const HarvestPoolStore&) = delete;

    const std::filesystem::path& fileURL() const { return file_.path(); }

    // The cluster's entry while it is unexpired at `now`. Drops every expired entry from memory
    // first; the file loses them at the next save.
    std::optional<HarvestPoolEntry> entry(const std::string& clusterId, Timestamp now);
    // The cluster's high-water post id, whether or not its entry expired.
    std::optional<std::string> lastHarvestedId(const std::string& clusterId);
    // Replaces the cluster's entry whatever its times; a given high-water id replaces the stored
    // one without comparison, an absent one keeps it.
    void save(const HarvestPoolEntry& entry, const std::optional<std::string>& lastHarvestedId);

private:
    SharedJSONFile<HarvestPoolFile> file_;
    std::mutex lock_;
    HarvestPoolFile store_;
    // Cluster id to the time its entry was pruned from memory: what the file still holds for
    // that cluster, expired by then, stays out when a save takes in the file.
    std::map<std::string, Timestamp> pruned_;
};

} // namespace quarry
