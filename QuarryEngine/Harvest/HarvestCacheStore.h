#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "QuarryCore/Post/XPost.h"
#include "QuarryEngine/Harvest/HarvestCacheEntry.h"
#include "QuarryEngine/Harvest/HarvestCall.h"
#include "QuarryEngine/Store/SharedJSONFile.h"

namespace quarry {

// The posts of recent harvest search calls in harvest-cache.json, so that the same call made
// again within the same cadence period (another run of the monitor, or a monitor with the same
// operators) is answered without a search. Read once at creation and answered from memory;
// each store rewrites its own entry into a fresh read of the file under the lock beside it, so
// processes sharing the file keep each other's entries. No failure is reported: a missing or
// damaged file is an empty cache, and an entry that cannot be written stays in memory.
class HarvestCacheStore {
public:
    static constexpr std::int64_t minimumTTLSeconds = 60;

    // Never fails and never writes.
    explicit HarvestCacheStore(const std::filesystem::path& root);
    HarvestCacheStore(const HarvestCacheStore&) = delete;
    HarvestCacheStore& operator=(const HarvestCacheStore&) = delete;

    const std::filesystem::path& fileURL() const { return file_.path(); }

    // The entry's posts while it is unexpired at `now` (an empty list is a hit).
    std::optional<std::vector<XPost>> get(const std::string& key, Timestamp now);
    // Stores the posts for max(ttlSeconds, 60) seconds from `now`, replacing the key's entry.
    void put(const std::string& key, const std::vector<XPost>& posts, std::int64_t ttlSeconds,
             Timestamp now);
    // Unexpired entries at `now`.
    std::int64_t entryCount(Timestamp now);

    // FNV-1a of "operators|sinceId|maxId|limit|bucket", operators trimmed and lower-cased; the
    // query text takes no part.
    static std::string cacheKey(std::string_view operators, const HarvestCall& call,
                                std::int64_t cadenceBucket);
    // Whole seconds since 1970 divided by max(interval, 60): runs in one interval-long period
    // share a bucket.
    static std::int64_t cadenceBucket(Timestamp now, std::int64_t effectiveIntervalSeconds);

private:
    void pruneExpiredLocked(Timestamp now);

    SharedJSONFile<HarvestCacheFile> file_;
    std::mutex lock_;
    HarvestCacheFile store_;
};

} // namespace quarry
