#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "QuarryCore/JSON/Record.h"
#include "QuarryCore/Post/CaughtPost.h"

namespace quarry {

// What the system remembers about the author of a feed post.
struct RelationshipMemory {
    // Filled only on the feed path, from the contact history.
    std::optional<Timestamp> lastContactedAt;
    // Caught posts by the same account, this one included.
    std::int64_t seenCount;

    bool operator==(const RelationshipMemory&) const = default;
};
QY_RECORD(RelationshipMemory, lastContactedAt, seenCount)

// One full feed entry; identified by its caught post's id.
struct MonitorFeedItem {
    CaughtPost caughtPost;
    RelationshipMemory memory;

    const std::string& id() const { return caughtPost.id; }

    bool operator==(const MonitorFeedItem&) const = default;
};
QY_RECORD(MonitorFeedItem, caughtPost, memory)

} // namespace quarry
