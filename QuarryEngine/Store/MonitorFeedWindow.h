#pragma once

#include <vector>

#include "QuarryCore/Monitor/MonitorFeedItem.h"

namespace quarry {

// A stretch of the feed in its order, as a list shown a page at a time reads it.
struct MonitorFeedWindow {
    std::vector<MonitorFeedItem> items;
    // More posts follow the last item.
    bool more = false;

    bool operator==(const MonitorFeedWindow&) const = default;
};

} // namespace quarry
