#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "QuarryCore/JSON/Timestamp.h"
#include "QuarryCore/Monitor/Monitor.h"
#include "QuarryCore/Monitor/MonitorFailureNotificationDecision.h"
#include "QuarryCore/Monitor/MonitorNotificationDecision.h"
#include "QuarryCore/Monitor/MonitorSchedule.h"
#include "QuarryCore/Monitor/MonitorScheduleResult.h"
#include "QuarryCore/Monitor/ScheduledMonitor.h"
#include "QuarryCore/Run/MonitorRunResult.h"

namespace quarry {

class GrokHealth;
class LeadStore;

// The scheduling half of monitor runs: when each saved monitor last ran, when it fires next and
// whether it is due, and whether the user hears about a finished run. Keeps nothing between
// calls; every view is read afresh from the store, so runs saved by other processes show.
class MonitorScheduler {
public:
    explicit MonitorScheduler(std::shared_ptr<LeadStore> store);

    // Every saved monitor with its fire time, those that fire soonest first.
    MonitorScheduleResult list(Timestamp now) const;
    std::vector<ScheduledMonitor> scheduledMonitors(Timestamp now) const;

    // The first fire time of `schedule` strictly after `after`; none for a schedule that never
    // fires. Calendar kinds count in the schedule's own zone, adaptive ones in plain seconds.
    static std::optional<Timestamp> nextFireDate(const MonitorSchedule& schedule, Timestamp after);

    // Whether a finished run's new leads are worth a notice.
    static MonitorNotificationDecision
    notificationDecision(const Monitor& monitor, const MonitorRunResult& result, Timestamp now);
    // Whether a failed run is worth a notice; none for a successful run of a monitor whose
    // notices are on.
    static std::optional<MonitorFailureNotificationDecision>
    failureNotificationDecision(const Monitor& monitor, const MonitorRunResult& result,
                                Timestamp now);
    // The one notice for a pass in which no monitor could run; spaced by the Grok health
    // record (the process-wide one unless another is given).
    static std::optional<MonitorFailureNotificationDecision>
    fleetFailureNotification(const std::string& reason, bool quotaBlocked, Timestamp now,
                             GrokHealth* health = nullptr);

private:
    std::shared_ptr<LeadStore> store_;
};

} // namespace quarry
