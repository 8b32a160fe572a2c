#pragma once

#include <optional>
#include <string>

#include "QuarryCore/JSON/Record.h"
#include "QuarryCore/Monitor/MonitorSchedule.h"

namespace quarry {

// One monitor as the scheduler sees it. Identified by `monitorId`.
struct ScheduledMonitor {
    std::string monitorId;
    std::string monitorName;
    MonitorSchedule schedule;
    // Absent for a monitor that is not live or never fires on its own.
    std::optional<Timestamp> nextFireAt;
    // Absent when it never ran.
    std::optional<Timestamp> lastRunAt;
    // Live and next due no later than the pass's time.
    bool due;

    bool operator==(const ScheduledMonitor&) const = default;
};
QY_RECORD(ScheduledMonitor, monitorId, monitorName, schedule, nextFireAt, lastRunAt, due)

} // namespace quarry
