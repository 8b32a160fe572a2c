#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "QuarryCore/JSON/Record.h"
#include "QuarryCore/Monitor/MonitorDraftBreadth.h"
#include "QuarryCore/Monitor/MonitorEmailDelivery.h"
#include "QuarryCore/Monitor/MonitorFilters.h"
#include "QuarryCore/Monitor/MonitorSchedule.h"
#include "QuarryCore/Post/TweetData.h"
#include "QuarryCore/Run/HarvestSlice.h"

namespace quarry {

// A saved search and the harvest state that lets its next run continue where the last stopped.
// Identified by `id`; compared field by field.
struct Monitor {
    std::string id;
    std::string name;
    std::string find;
    MonitorFilters filters;
    std::optional<std::string> operators;
    MonitorSchedule schedule;
    bool notify;
    std::optional<MonitorEmailDelivery> emailDelivery;
    bool live;
    Timestamp createdAt;
    Timestamp updatedAt;
    std::int64_t revision;
    std::optional<std::string> lastHarvestedId;
    std::optional<Timestamp> lastHarvestedAt;
    std::optional<std::vector<HarvestSlice>> pendingHarvestSlices;
    std::optional<std::int64_t> zeroStrongRunStreak;
    std::optional<MonitorDraftBreadth> breadth;
    // Posts a run offered to the judge and got no verdict for: the next run judges them whatever
    // its harvest finds, and the mark stays below them until then.
    std::optional<std::vector<TweetData>> unjudgedPosts;

    MonitorEmailDelivery effectiveEmailDelivery() const {
        return emailDelivery.value_or(MonitorEmailDelivery::digest);
    }
    MonitorDraftBreadth effectiveBreadth() const {
        return breadth.value_or(MonitorDraftBreadth::balanced);
    }

    // Stores written before revisions were counted still load, as revision 1.
    static bool qyDefaultForMissing(std::string_view key, Monitor& out) {
        if (key != "revision") return false;
        out.revision = 1;
        return true;
    }

    bool operator==(const Monitor&) const = default;
};
QY_RECORD(Monitor, id, name, find, filters, operators, schedule, notify, emailDelivery, live,
          createdAt, updatedAt, revision, lastHarvestedId, lastHarvestedAt, pendingHarvestSlices,
          zeroStrongRunStreak, breadth, unjudgedPosts)

} // namespace quarry
