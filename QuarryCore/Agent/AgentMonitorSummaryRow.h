#pragma once

#include <cstdint>
#include <string>

#include "QuarryCore/JSON/Record.h"

namespace quarry {

// One saved monitor as an agent sees it in a list.
struct AgentMonitorSummaryRow {
    std::string id;
    std::string name;
    bool live;
    // The raw value of the monitor's schedule kind, e.g. "every_3_hours".
    std::string scheduleKind;
    std::int64_t unseenCount;
    std::int64_t recentRunCount;

    bool operator==(const AgentMonitorSummaryRow&) const = default;
};
QY_RECORD(AgentMonitorSummaryRow, id, name, live, scheduleKind, unseenCount, recentRunCount)

} // namespace quarry
