#include "QuarryEngine/Schedule/MonitorScheduler.h"

#include <algorithm>
#include <cstdint>

#include "QuarryCore/Grok/GrokQuotaDetector.h"
#include "QuarryCore/Time/ZoneCalendar.h"
#include "QuarryEngine/Grok/GrokHealth.h"
#include "QuarryEngine/Monitor/YieldCadence.h"
#include "QuarryEngine/Store/LeadStore.h"

namespace quarry {

namespace {

constexpr std::int64_t secondsPerHour = 3600;
constexpr std::int64_t secondsPerDay = 86400;

std::optional<std::int64_t> calendarStepHours(MonitorScheduleKind kind) {
    switch (kind) {
    case MonitorScheduleKind::hourly:
        return 1;
    case MonitorScheduleKind::everyThreeHours:
        return 3;
    case MonitorScheduleKind::everySixHours:
        return 6;
    case MonitorScheduleKind::twiceDaily:
        return 12;
    default:
        return std::nullopt;
    }
}

std::optional<Timestamp> lastRunAt(const std::vector<MonitorRun>& runs) {
    std::optional<Timestamp> latest;
    for (const auto& run : runs) {
        const Timestamp at = run.finishedAt.value_or(run.startedAt);
        if (!latest || at > *latest) latest = at;
    }
    return latest;
}

} // namespace

MonitorScheduler::MonitorScheduler(std::shared_ptr<LeadStore> store) : store_(std::move(store)) {}

std::optional<Timestamp> MonitorScheduler::nextFireDate(const MonitorSchedule& schedule,
                                                        Timestamp after) {
    if (schedule.adaptive.value_or(false)) {
        const auto base = YieldCadence::baseInterval(schedule.kind);
        if (!base) return std::nullopt;
        // Without a floor of its own the schedule never fires faster than its base interval,
        // whatever interval the yield cadence stored.
        const std::int64_t lower = std::min(*base, schedule.minIntervalSeconds.value_or(*base));
        const std::int64_t interval =
            std::min(*base, std::max(schedule.effectiveIntervalSeconds.value_or(*base), lower));
        return after.addingSeconds(static_cast<double>(interval));
    }
    if (schedule.kind == MonitorScheduleKind::manual) return std::nullopt;

    const auto calendar = ZoneCalendar::named(schedule.timezoneIdentifier);
    const std::int64_t minute = std::clamp<std::int64_t>(schedule.minute.value_or(0), 0, 59);
    const auto local = calendar.localTime(after);

    if (const auto step = calendarStepHours(schedule.kind)) {
        std::optional<Timestamp> formed;
        if (local) {
            const std::int64_t hourStart = local->secondOfDay / secondsPerHour * secondsPerHour;
            formed = calendar.instant({local->day, hourStart + minute * 60});
        }
        Timestamp candidate = formed.value_or(after);
        // Steps are elapsed hours, so a repeated or skipped local hour neither stalls nor
        // doubles the series.
        while (candidate <= after)
            candidate = candidate + Timestamp::Duration(std::chrono::hours(*step));
        return candidate;
    }

    const std::int64_t hour = std::clamp<std::int64_t>(schedule.hour.value_or(9), 0, 23);
    const std::int64_t wallClock = hour * secondsPerHour + minute * 60;
    std::optional<Timestamp> candidate;
    if (local) candidate = calendar.instant({local->day, wallClock});
    if (!candidate) candidate = after;
    if (*candidate > after) return candidate;
    // The next day's own wall-clock time, not the candidate plus a day: the two differ when
    // today's time fell into a daylight-saving gap.
    if (local) {
        if (auto next = calendar.instant({local->day + 1, wallClock})) return next;
    }
    return after + Timestamp::Duration(std::chrono::seconds(secondsPerDay));
}

std::vector<ScheduledMonitor> MonitorScheduler::scheduledMonitors(Timestamp now) const {
    std::vector<ScheduledMonitor> view;
    for (const auto& monitor : store_->monitors()) {
        const auto last = lastRunAt(store_->runs(monitor.id));
        ScheduledMonitor entry{monitor.id,   monitor.name, monitor.schedule,
                               std::nullopt, last,         false};
        if (monitor.live) {
            entry.nextFireAt = nextFireDate(monitor.schedule, last.value_or(monitor.createdAt));
            entry.due = entry.nextFireAt && *entry.nextFireAt <= now;
        }
        view.push_back(std::move(entry));
    }
    std::stable_sort(view.begin(), view.end(),
                     [](const ScheduledMonitor& a, const ScheduledMonitor& b) {
                         if (a.nextFireAt && b.nextFireAt && *a.nextFireAt != *b.nextFireAt)
                             return *a.nextFireAt < *b.nextFireAt;
                         if (a.nextFireAt.has_value() != b.nextFireAt.has_value())
                             return a.nextFireAt.has_value();
                         return a.monitorId < b.monitorId;
                     });
    return view;
}

MonitorScheduleResult MonitorScheduler::list(Timestamp now) const {
    MonitorScheduleResult result{
        true, MonitorScheduleAction::list, scheduledMonitors(now), {}, {}, {}, ""};
    result.message = "scheduled monitors: " + std::to_string(result.schedules.size());
    return result;
}

MonitorNotificationDecision MonitorScheduler::notificationDecision(const Monitor& monitor,
                                                                   const MonitorRunResult& result,
                                                                   Timestamp now) {
    MonitorNotificationDecision decision{false, monitor.id, {}, std::nullopt, std::nullopt};
    if (!monitor.notify) {
        decision.suppression = MonitorNotificationSuppression::policyDisabled;
        return decision;
    }
    // The count is the run record's and the ids the result's; neither is fitted to the other.
    if (result.run.newPosts < 1) {
        decision.suppression = MonitorNotificationSuppression::noNewPosts;
        return decision;
    }
    decision.shouldNotify = true;
    for (const auto& post : result.newPosts) decision.postIds.push_back(post.id);
    decision.notification = MonitorNotification{MonitorNotification::noticeId(monitor.id, now),
                                                monitor.id,
                                                monitor.name,
                                                result.run.newPosts,
                                                false,
                                                now};
    return decision;
}

std::optional<MonitorFailureNotificationDecision>
MonitorScheduler::failureNotificationDecision(const Monitor& monitor,
                                              const MonitorRunResult& result, Timestamp now) {
    if (!monitor.notify)
        return MonitorFailureNotificationDecision{false, std::nullopt,
                                                  MonitorNotificationSuppression::policyDisabled};
    if (result.success) return std::nullopt;
    std::optional<ErrorEnvelope> error = result.error;
    if (!error && !result.run.errors.empty()) error = result.run.errors.front();
    const bool quota = GrokQuotaDetector::isQuotaBlocked(error);
    const std::optional<std::string> message =
        error ? std::optional<std::string>(error->message) : std::nullopt;
    return MonitorFailureNotificationDecision{
        true,
        MonitorFailureNotification::monitorNotice(monitor.id, monitor.name, message, quota, now),
        std::nullopt};
}

std::optional<MonitorFailureNotificationDecision>
MonitorScheduler::fleetFailureNotification(const std::string& reason, bool quotaBlocked,
                                           Timestamp now, GrokHealth* health) {
    std::shared_ptr<GrokHealth> shared;
    if (!health) {
        shared = GrokHealth::shared();
        health = shared.get();
    }
    const bool due = health->shouldNotifyQuota(now) || health->shouldNotifySustainedFailure(now);
    if (!due)
        return MonitorFailureNotificationDecision{false, std::nullopt,
                                                  MonitorNotificationSuppression::grokPaused};
    return MonitorFailureNotificationDecision{
        true, MonitorFailureNotification::pausedMonitorsNotice(reason, quotaBlocked, now),
        std::nullopt};
}

} // namespace quarry
