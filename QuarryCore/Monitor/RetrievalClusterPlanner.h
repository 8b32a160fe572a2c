#pragma once

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "QuarryCore/Monitor/Monitor.h"
#include "QuarryCore/Run/HarvestStatsReport.h"

namespace quarry {

// A group of live monitors whose word tokens overlap enough that one harvest serves them all.
struct RetrievalCluster {
    // "cluster-" and 16 hexadecimal digits; the same cluster has the same id in every pass.
    std::string id;
    // Ascending, the canonical monitor's included.
    std::vector<std::string> monitorIds;
    // The canonical monitor's operators, trimmed; empty when it has none.
    std::string canonicalOperators;
    std::string canonicalMonitorId;

    bool operator==(const RetrievalCluster&) const = default;
};

// Groups live monitors into retrieval clusters by the Jaccard overlap of their word tokens.
// Membership is decided against the seed alone (the smallest id of its group), never against
// other members.
struct RetrievalClusterPlanner {
    using Cluster = RetrievalCluster;
    using TokenSet = std::set<std::string>;

    static constexpr double defaultSimilarityThreshold = 0.7;

    // The lower-cased alphanumeric pieces of find text and operators, of at least 3 characters,
    // stop words left out.
    static TokenSet tokenSet(const Monitor& monitor);
    // 1.0 for two empty sets.
    static double jaccard(const TokenSet& a, const TokenSet& b);
    // The clusters of the live monitors, ascending by id.
    static std::vector<Cluster> clusters(const std::vector<Monitor>& monitors, double threshold);
    // The cluster holding the monitor; none when it is not live or not in the list.
    static std::optional<Cluster> cluster(const Monitor& monitor,
                                          const std::vector<Monitor>& monitors, double threshold);
    // Pairs of live monitors overlapping at least the threshold, highest first.
    static std::vector<HarvestOverlapPair> overlapMatrix(const std::vector<Monitor>& monitors,
                                                         double threshold);
    // The id of the cluster whose canonical monitor and operators these are.
    static std::string clusterId(const std::string& canonicalMonitorId,
                                 const std::string& canonicalOperators);
};

} // namespace quarry
