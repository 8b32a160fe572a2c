#pragma once

#include <optional>
#include <string>
#include <vector>

#include "QuarryCore/JSON/Record.h"
#include "QuarryCore/Post/TweetData.h"
#include "QuarryCore/Run/HarvestRunReceipt.h"

namespace quarry {

// Asks the monitor runner to run one saved monitor now.
struct MonitorRunRequest {
    std::string monitorId;
    // Grok model for every Grok call of the run.
    std::string model;
    // Start Grok conversations afresh instead of resuming saved sessions.
    bool fresh;
    // Run even when the Grok health gate would refuse.
    bool force;
    // Posts a shared harvest already fetched; when present the run harvests nothing itself.
    std::optional<std::vector<TweetData>> harvestedPosts;
    std::optional<HarvestRunReceipt> sharedHarvestReceipt;

    bool operator==(const MonitorRunRequest&) const = default;
};
QY_RECORD(MonitorRunRequest, monitorId, model, fresh, force, harvestedPosts, sharedHarvestReceipt)

} // namespace quarry
