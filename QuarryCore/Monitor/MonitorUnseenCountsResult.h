#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "QuarryCore/JSON/Record.h"

namespace quarry {

// Unseen, unhidden caught posts over all monitors and per monitor. A post caught by several
// monitors counts once in `all` and once under each of them.
struct MonitorUnseenCountsResult {
    std::int64_t all;
    // Every saved monitor, those with 0 included.
    std::map<std::string, std::int64_t> byMonitor;

    bool operator==(const MonitorUnseenCountsResult&) const = default;
};
QY_RECORD(MonitorUnseenCountsResult, all, byMonitor)

} // namespace quarry
