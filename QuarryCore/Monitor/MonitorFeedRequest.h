#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "QuarryCore/JSON/Record.h"

namespace quarry {

// Relevance filter of a feed.
QY_ENUM(MonitorFeedMatch, (strong, "strong"), (all, "all"))

// Order of a feed. For the count orders a post without the count ranks below a count of 0.
QY_ENUM(MonitorFeedSort, (newest, "newest"), (views, "views"), (reposts, "reposts"),
        (likes, "likes"), (replies, "replies"))

// The feed query. Carries no defaults: a request read from JSON must hold every flag.
struct MonitorFeedRequest {
    // Absent: posts of all monitors.
    std::optional<std::string> monitorId;
    MonitorFeedMatch match;
    MonitorFeedSort sort;
    bool unseenOnly;
    bool includeHidden;
    // Absent means the engine's default page size; negative means 0.
    std::optional<std::int64_t> limit;
    // The previous page's next cursor, made under the same filters.
    std::optional<std::string> cursor;
    bool allPosts;
    bool includeFullPosts;

    bool operator==(const MonitorFeedRequest&) const = default;
};
QY_RECORD(MonitorFeedRequest, monitorId, match, sort, unseenOnly, includeHidden, limit, cursor,
          allPosts, includeFullPosts)

} // namespace quarry
