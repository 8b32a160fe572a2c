#pragma once

#include <map>
#include <string>
#include <vector>

#include "QuarryCore/JSON/Record.h"
#include "QuarryCore/Post/XPost.h"

namespace quarry {

// The posts of one successful harvest search, served again until `expiresAt`.
struct HarvestCacheEntry {
    // 16 lower-case hexadecimal digits.
    std::string key;
    std::vector<XPost> posts;
    Timestamp harvestedAt;
    Timestamp expiresAt;

    bool operator==(const HarvestCacheEntry&) const = default;
};
QY_RECORD(HarvestCacheEntry, key, posts, harvestedAt, expiresAt)

// The root object of harvest-cache.json; "entries" is required.
struct HarvestCacheFile {
    std::map<std::string, HarvestCacheEntry> entries;

    bool operator==(const HarvestCacheFile&) const = default;
};
QY_RECORD(HarvestCacheFile, entries)

} // namespace quarry
