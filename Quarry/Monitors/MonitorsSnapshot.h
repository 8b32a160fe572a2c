#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "QuarryCore/Grok/GrokHealthStatus.h"
#include "QuarryCore/Monitor/Monitor.h"
#include "QuarryCore/Monitor/MonitorFeedItem.h"
#include "QuarryCore/Monitor/MonitorFeedRequest.h"
#include "QuarryCore/Monitor/MonitorTemplate.h"
#include "QuarryCore/Monitor/MonitorUnseenCountsResult.h"
#include "QuarryCore/Run/MonitorRun.h"
#include "QuarryCore/Run/RunActivityEvent.h"

namespace quarry {

// Everything the Monitors screen shows, as one value: each load replaces it whole.
struct MonitorsSnapshot {
    // The store's order.
    std::vector<Monitor> monitors;
    std::vector<MonitorTemplate> templates;
    // The items known with the load: a fixture's whole feed, a live load's first page.
    std::vector<MonitorFeedItem> feed;
    // A live load's first rows of the feed in its order (those of `feed`), of the monitor
    // selected at the load, else of all; the rows past them are read as they are shown. Handed
    // over to the feed's list model when shown, which keeps them from then on.
    std::vector<std::string> feedIds;
    // The feed goes on past `feedIds`.
    bool feedMore = false;
    // The posts of the feed of all monitors (a live load's).
    std::int64_t feedCount = 0;
    // With words to find, how many posts of the feed loaded hold them (a live load's).
    std::optional<std::int64_t> searchCount;
    // Newest first, as the store keeps them.
    std::vector<MonitorRun> runs;
    // Empty after a live load; a fixture may carry some.
    std::vector<RunActivityEvent> runActivity;
    // Strong matches only, whatever the feed's match.
    MonitorUnseenCountsResult unseen;
    Timestamp referenceDate;
    MonitorFeedMatch feedMatch = MonitorFeedMatch::strong;
    MonitorFeedSort feedSort = MonitorFeedSort::newest;
    // Always present after a live load.
    std::optional<GrokHealthStatus> grokHealth;
    // Only a fixture carries one; the screen then shows it instead of its content.
    std::optional<std::string> error;
    // The store's revision, read before the rest of a live load.
    std::int64_t revision = 0;

    bool operator==(const MonitorsSnapshot&) const = default;
};

} // namespace quarry
