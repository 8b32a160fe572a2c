#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "QuarryCore/JSON/Record.h"
#include "QuarryCore/Post/TweetData.h"

namespace quarry {

// The latest shared harvest of one operator cluster.
struct HarvestPoolEntry {
    // The cluster the harvest serves; also the entry's key in the pool.
    std::string clusterId;
    std::vector<TweetData> posts;
    Timestamp harvestedAt;
    // The first moment at which the entry no longer counts.
    Timestamp expiresAt;
    // The high-water post id the harvest reached.
    std::optional<std::string> lastHarvestedId;
    std::int64_t searchCallsExecuted = 0;

    bool operator==(const HarvestPoolEntry&) const = default;
};
QY_RECORD(HarvestPoolEntry, clusterId, posts, harvestedAt, expiresAt, lastHarvestedId,
          searchCallsExecuted)

// The root object of harvest-pool.json; both maps are required.
struct HarvestPoolFile {
    std::map<std::string, HarvestPoolEntry> clusters;
    // Cluster id to high-water post id; kept when the cluster's entry expires.
    std::map<std::string, std::string> clusterHWM;

    bool operator==(const HarvestPoolFile&) const = default;
};
QY_RECORD(HarvestPoolFile, clusters, clusterHWM)

} // namespace quarry
