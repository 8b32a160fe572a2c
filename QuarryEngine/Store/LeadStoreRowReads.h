#pragma once

// The lead store's reads (and the seen marks of a window) made on the database's rows alone,
// for LeadStore and its tests only: LeadStore serves a call from these where the database
// allows and from its copy otherwise, so its callers never choose.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "QuarryCore/Error/Result.h"
#include "QuarryCore/Monitor/Monitor.h"
#include "QuarryCore/Monitor/MonitorFeedItem.h"
#include "QuarryCore/Monitor/MonitorFeedRequest.h"
#include "QuarryCore/Run/MonitorRun.h"
#include "QuarryEngine/Store/LeadStoreChanges.h"

namespace quarry {

class LeadStore;

// Each reads only the database rows it answers with and keeps no copy of them, nor touches the
// store's own state. Absent when the database cannot be read so (there is none yet, it is busy,
// damaged or foreign, or a row does not decode).
class LeadStoreRowReads {
public:
    // As LeadStore's `feedItems`, `caughtPostCount`, `revision`, `monitors` and `runs` answer.
    static std::optional<std::vector<MonitorFeedItem>>
    feedItems(LeadStore& store, const std::vector<std::string>& ids);
    static std::optional<std::int64_t> caughtPostCount(LeadStore& store,
                                                       const std::optional<std::string>& monitorId,
                                                       MonitorFeedMatch match, bool includeHidden,
                                                       bool unseenOnly,
                                                       const std::optional<std::string>& text = {});
    static std::optional<std::int64_t> revision(LeadStore& store);
    static std::optional<std::vector<Monitor>> monitors(LeadStore& store);
    static std::optional<std::vector<MonitorRun>> runs(LeadStore& store,
                                                       const std::optional<std::string>& monitorId);
    // What moved since `revision`, from the database's kept changes: the outer absent when the
    // database cannot be read so, the inner when it cannot tell (as `changesSince`).
    static std::optional<std::optional<LeadStoreChanges>> changesSince(LeadStore& store,
                                                                       std::int64_t revision);
    // Whether the store would load (the database opens and every record decodes), read a
    // record at a time; absent when there is no database to check so, or it stayed busy.
    static std::optional<bool> readable(LeadStore& store);
    // As `markSeen`, written on the posts' rows alone by a store that holds no copy yet (a
    // window marking the rows it shows); absent when it holds one or the database cannot be
    // used so.
    static std::optional<Result<std::vector<MonitorFeedItem>>>
    markSeen(LeadStore& store, const std::vector<std::string>& postIds);
};

} // namespace quarry
