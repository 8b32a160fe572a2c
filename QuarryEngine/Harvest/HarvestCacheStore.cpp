/*
 * Keeps harvest posts in memory and mirrors them to a JSON file shared with other processes. A
 * bucket derived from the clock and the interval is hashed with the call's parameters into a key,
 * and posts are stored and found under that key. Look-ups answer from the copy in memory, which
 * takes in the file's newer contents only through a successful put.
 */
#include "QuarryEngine/Harvest/HarvestCacheStore.h"

#include <algorithm>

#include "QuarryCore/Run/RunDefinitionHasher.h"
#include "QuarryCore/Text/Text.h"

namespace quarry {

namespace {

void prune(HarvestCacheFile& file, Timestamp now) {
    // An entry whose expiresAt equals now is already expired and goes.
    std::erase_if(file.entries, [&](const auto& kv) { return !(kv.second.expiresAt > now); });
}

} // namespace

HarvestCacheStore::HarvestCacheStore(const std::filesystem::path& root)
    : file_(root / "harvest-cache.json"), store_(file_.read()) {}

// The caller must hold lock_. Only the copy in memory shrinks here; the file sheds its expired
// entries at the next successful put.
void HarvestCacheStore::pruneExpiredLocked(Timestamp now) {
    prune(store_, now);
}

std::optional<std::vector<XPost>> HarvestCacheStore::get(const std::string& key, Timestamp now) {
    std::lock_guard guard(lock_);
    pruneExpiredLocked(now);
    auto it = store_.entries.find(key);
    if (it == store_.entries.end() || !(it->second.expiresAt > now)) return std::nullopt;
    return it->second.posts;
}

void HarvestCacheStore::put(const std::string& key, const std::vector<XPost>& posts,
                            std::int64_t ttlSeconds, Timestamp now) {
    std::lock_guard guard(lock_);
    pruneExpiredLocked(now);
    HarvestCacheEntry entry{key, posts, now,
                            now + std::chrono::seconds(std::max(ttlSeconds, minimumTTLSeconds))};
    auto edit = [&](HarvestCacheFile& file) {
        prune(file, now);
        file.entries.insert_or_assign(key, entry);
    };
    // On success the result replaces store_, which also brings in entries written by other
    // processes.
    if (auto written = file_.change(edit))
        store_ = std::move(*written);
    else
        edit(store_);
}

std::int64_t HarvestCacheStore::entryCount(Timestamp now) {
    std::lock_guard guard(lock_);
    pruneExpiredLocked(now);
    return static_cast<std::int64_t>(store_.entries.size());
}

std::string HarvestCacheStore::cacheKey(std::string_view operators, const HarvestCall& call,
                                        std::int64_t cadenceBucket) {
    std::string text = Text::lowercased(Text::trimWhitespaceAndNewlines(operators));
    text += '|';
    text += call.sinceId.value_or("");
    text += '|';
    text += call.maxId.value_or("");
    text += '|';
    text += std::to_string(call.limit);
    text += '|';
    text += std::to_string(cadenceBucket);
    return RunDefinitionHasher::stableHash(text);
}

std::int64_t HarvestCacheStore::cadenceBucket(Timestamp now,
                                              std::int64_t effectiveIntervalSeconds) {
    // Integer division drops the fraction towards zero, for the seconds and for the quotient.
    std::int64_t seconds = now.microsecondsSince1970() / 1000000;
    // With an interval of 900, seconds 1800 to 2699 all give bucket 2. An interval of 0 is raised
    // to 60, which also rules out a division by zero.
    return seconds / std::max<std::int64_t>(effectiveIntervalSeconds, minimumTTLSeconds);
}

} // namespace quarry
