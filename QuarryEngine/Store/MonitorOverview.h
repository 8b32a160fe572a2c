#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "QuarryCore/Monitor/Monitor.h"
#include "QuarryCore/Run/MonitorRun.h"

namespace quarry {

// One monitor with its runs (as LeadStore's `runs` orders them) and the counts of its caught
// posts (hidden left out) and of its unseen strong ones, read at one look at the file.
struct MonitorOverview {
    std::optional<Monitor> monitor;
    std::vector<MonitorRun> runs;
    std::int64_t caughtCount = 0;
    std::int64_t unseenCount = 0;
};

} // namespace quarry
