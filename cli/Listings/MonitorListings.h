#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "QuarryCore/JSON/Timestamp.h"
#include "QuarryCore/Monitor/Monitor.h"
#include "QuarryCore/Monitor/MonitorFeedResult.h"
#include "QuarryCore/Run/MonitorRun.h"
#include "cli/Terminal/ListingText.h"

namespace quarry {

// The text bodies of the monitor listings, below their summaries.
struct MonitorListings {
    /// One monitor a line: id, name, schedule, live or paused, last run, unseen posts.
    static void list(ListingText& out, const std::vector<Monitor>& monitors,
                     const std::vector<MonitorRun>& runs,
                     const std::map<std::string, std::int64_t>& unseen, Timestamp now);
    /// One post a line: id, @author, age, starred or strong mark, counts, the text.
    static void feed(ListingText& out, const MonitorFeedResult& result, Timestamp now);
    /// One run a line: monitor, start, status, new and duplicate posts, its id.
    static void runs(ListingText& out, const std::vector<MonitorRun>& runs, Timestamp now);
};

} // namespace quarry
