#pragma once

#include <string>

#include "QuarryCore/JSON/Record.h"
#include "QuarryCore/Monitor/MonitorNotificationDecision.h"
#include "QuarryCore/Run/MonitorRunResult.h"

namespace quarry {

// One firing of one monitor in a fire-due pass.
struct ScheduledMonitorRun {
    std::string monitorId;
    // The staggered time the run was fired for.
    Timestamp scheduledAt;
    MonitorRunResult result;
    MonitorNotificationDecision notification;

    // Its identity: the id of the run inside the result. Not written to JSON.
    const std::string& id() const { return result.run.id; }

    bool operator==(const ScheduledMonitorRun&) const = default;
};
QY_RECORD(ScheduledMonitorRun, monitorId, scheduledAt, result, notification)

} // namespace quarry
