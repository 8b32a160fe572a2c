#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "QuarryCore/Agent/AgentCard.h"
#include "QuarryCore/Agent/FeedPageEnvelope.h"
#include "QuarryCore/JSON/Record.h"
#include "QuarryCore/Monitor/MonitorFeedItem.h"

namespace quarry {

// One page of the feed.
struct MonitorFeedResult {
    std::vector<AgentCard> cards;
    // Present only when the request asked for full posts.
    std::optional<std::vector<MonitorFeedItem>> posts;
    FeedPageEnvelope page;
    // Unseen, unhidden posts passing the match, over the whole feed of the requested monitor.
    std::int64_t unseenCount;
    std::optional<std::string> nextCursor;
    // Set by the backend; absent in the store's result.
    std::optional<std::int64_t> unseenAll;
    std::optional<std::map<std::string, std::int64_t>> unseenByMonitor;

    // The result as given, taking the page's next cursor when none is given. Decoding keeps an
    // absent cursor absent.
    static MonitorFeedResult make(MonitorFeedResult fields) {
        if (!fields.nextCursor) fields.nextCursor = fields.page.nextCursor;
        return fields;
    }

    bool operator==(const MonitorFeedResult&) const = default;
};
QY_RECORD(MonitorFeedResult, cards, posts, page, unseenCount, nextCursor, unseenAll,
          unseenByMonitor)

} // namespace quarry
