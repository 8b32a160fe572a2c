#pragma once

#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "QuarryCore/JSON/Timestamp.h"
#include "QuarryCore/Monitor/Monitor.h"
#include "QuarryCore/Monitor/MonitorFailureNotificationDecision.h"
#include "QuarryCore/Monitor/MonitorNotificationDecision.h"
#include "QuarryCore/Monitor/MonitorSchedule.h"
#include "QuarryCore/Monitor/MonitorScheduleRequest.h"
#include "QuarryCore/Monitor/MonitorScheduleResult.h"
#include "QuarryCore/Monitor/ScheduledMonitor.h"
#include "QuarryCore/Post/TweetData.h"
#include "QuarryCore/Run/MonitorRunResult.h"
#include "QuarryEngine/Monitor/MonitorRunner.h"

namespace quarry {

class GrokHealth;
class HarvestPoolStore;
class LeadStore;

// The scheduling half of monitor runs: when each saved monitor last ran, when it fires next and
// whether it is due, the pass that fires every due monitor once (one harvest per cluster of
// similar monitors), and whether the user hears about a finished run. Keeps nothing between
// calls; every view is read afresh from the store, so runs saved by other processes show.
class MonitorScheduler {
public:
    // `localZone` (the environment's TZ) places the calendar schedules whose own zone names
    // none. `health` is the fleet's Grok gate; absent, the runner's record.
    MonitorScheduler(std::shared_ptr<LeadStore> store, MonitorRunner runner,
                     std::shared_ptr<HarvestPoolStore> poolStore,
                     std::optional<std::string> localZone,
                     std::shared_ptr<GrokHealth> health = nullptr);

    static constexpr double poolLifetimeFallbackSeconds = 3600;
    static constexpr double longestStaggerSeconds = 86400;

    // Every saved monitor with its fire time, those that fire soonest first.
    MonitorScheduleResult list(Timestamp now) const;
    std::vector<ScheduledMonitor> scheduledMonitors(Timestamp now) const;

    // Runs every due monitor once, strictly one after another, each at `now` plus its stagger
    // (stamped, never waited for). Delivers no notice: the decisions come back in the result.
    // Each run first claims its monitor (MonitorRunner::claim) and checks under the claim that
    // the monitor is still due; a monitor that another run holds, in this process or another,
    // or that another run has run meanwhile, is skipped with a log line and has no run in the
    // result. So passes that overlap run each due monitor once between them. Stopping `stop`
    // cancels the run under way (saved failed with RUN_CANCELLED) and fires nothing after it.
    // `activity` sees the events of every run of the pass, one run after another.
    MonitorScheduleResult fireDue(const MonitorScheduleRequest& request, Timestamp now,
                                  std::stop_token stop = {},
                                  const MonitorRunner::Activity& activity = {}) const;
    // The posts of a shared harvest that a cluster member judges: those whose lower-cased text
    // holds one of the member's tokens; all of them when it has none.
    static std::vector<TweetData> filterPosts(const std::vector<TweetData>& posts,
                                              const Monitor& monitor);
    // A stagger that is not a number or negative is 0; one above a day (or infinite) is a day,
    // so that no run time can overflow.
    static double clampedStagger(double seconds);

    // The first fire time of `schedule` strictly after `after`; none for a schedule that never
    // fires. Calendar kinds count in the schedule's own zone (else `localZone`, as
    // ZoneCalendar::named places it): daily at its hour (09:00 without one), twice daily at its
    // hour and twelve hours on (without an hour, every twelve hours like the other steps).
    // Adaptive ones count plain seconds, but only without a clock time a person set
    // (MonitorSchedule::isAdaptive).
    static std::optional<Timestamp> nextFireDate(const MonitorSchedule& schedule, Timestamp after,
                                                 const std::optional<std::string>& localZone);

    // Whether a finished run's new leads are worth a notice.
    static MonitorNotificationDecision
    notificationDecision(const Monitor& monitor, const MonitorRunResult& result, Timestamp now);
    // Whether a failed run is worth a notice; none for a successful run of a monitor whose
    // notices are on.
    static std::optional<MonitorFailureNotificationDecision>
    failureNotificationDecision(const Monitor& monitor, const MonitorRunResult& result,
                                Timestamp now);
    // The one notice for a pass in which no monitor could run; spaced by the Grok health
    // record.
    static std::optional<MonitorFailureNotificationDecision>
    fleetFailureNotification(const std::string& reason, bool quotaBlocked, Timestamp now,
                             GrokHealth& health);

private:
    GrokHealth& health() const;
    // Whether the monitor is live and due at `now`, from the store as it is now.
    bool isDue(const std::string& monitorId, Timestamp now) const;

    std::shared_ptr<LeadStore> store_;
    MonitorRunner runner_;
    std::shared_ptr<HarvestPoolStore> poolStore_;
    std::shared_ptr<GrokHealth> health_;
    std::optional<std::string> localZone_;
};

} // namespace quarry
