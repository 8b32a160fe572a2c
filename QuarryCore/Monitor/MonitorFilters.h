#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "QuarryCore/JSON/Record.h"

namespace quarry {

// Which kinds of post count for a monitor.
QY_ENUM(TweetType, (original, "original"), (withReplies, "with_replies"), (all, "all"))

// What a monitor wants beyond its find text. Stored as given: nothing here is checked.
struct MonitorFilters {
    std::optional<std::string> language;
    TweetType tweetType;
    std::optional<std::int64_t> minLikes;
    std::optional<std::int64_t> minReposts;
    std::optional<std::int64_t> minReplies;
    // X search has no operator for it, so it never reaches a composed query.
    std::optional<std::int64_t> minViews;
    std::vector<std::string> excludeWords;

    bool operator==(const MonitorFilters&) const = default;
};
QY_RECORD(MonitorFilters, language, tweetType, minLikes, minReposts, minReplies, minViews,
          excludeWords)

} // namespace quarry
