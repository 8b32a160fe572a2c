#pragma once

#include <string>
#include <vector>

#include "QuarryCore/JSON/Record.h"
#include "QuarryCore/Monitor/MonitorFailureNotificationDecision.h"
#include "QuarryCore/Monitor/MonitorNotificationDecision.h"
#include "QuarryCore/Monitor/MonitorScheduleAction.h"
#include "QuarryCore/Monitor/ScheduledMonitor.h"
#include "QuarryCore/Monitor/ScheduledMonitorRun.h"

namespace quarry {

// The answer of a schedule request. A list action fires nothing and leaves the last three
// lists empty.
struct MonitorScheduleResult {
    bool success;
    MonitorScheduleAction operation;
    std::vector<ScheduledMonitor> schedules;
    std::vector<ScheduledMonitorRun> runs;
    std::vector<MonitorNotificationDecision> notifications;
    std::vector<MonitorFailureNotificationDecision> failureNotifications;
    // One-line summary of what was done.
    std::string message;

    bool operator==(const MonitorScheduleResult&) const = default;
};
QY_RECORD(MonitorScheduleResult, success, operation, schedules, runs, notifications,
          failureNotifications, message)

} // namespace quarry
