/*
 * Works out when each monitor should next fire, runs the ones that are due, and turns the outcomes
 * into notification decisions. Due times are not stored here: they are derived afresh from a
 * monitor's schedule and its latest run, or its creation time when it has none, so a finished run
 * is what moves a monitor on. A firing pass takes a view of the schedules, asks the Grok gate for
 * permission, groups due monitors into clusters, and then claims and runs them one after another.
 * In a cluster the canonical monitor harvests first and the others get its posts, filtered to
 * their own tokens. Each claim is followed by a second due check, because other passes may work on
 * the same store.
 */
#include "QuarryEngine/Schedule/MonitorScheduler.h"

#include <algorithm>
#include <cstdint>
#include <set>
#include <variant>

#include "QuarryCore/Grok/GrokQuotaDetector.h"
#include "QuarryCore/Monitor/RetrievalClusterPlanner.h"
#include "QuarryCore/Text/Text.h"
#include "QuarryCore/Time/ZoneCalendar.h"
#include "QuarryEngine/Grok/GrokHealth.h"
#include "QuarryEngine/Grok/GrokPreferences.h"
#include "QuarryEngine/Harvest/HarvestPoolStore.h"
#include "QuarryEngine/Monitor/YieldCadence.h"
#include "QuarryEngine/Platform/QYLog.h"
#include "QuarryEngine/Store/LeadStore.h"

namespace quarry {

namespace {

constexpr std::int64_t secondsPerHour = 3600;
constexpr std::int64_t secondsPerDay = 86400;

// Gives the step for kinds that can advance by elapsed hours. No value sends nextFireDate on to
// its wall-clock path, and twiceDaily goes that way too, despite its step of 12, when the schedule
// names an hour.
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

// The latest moment over all runs, without relying on their order. A run with no finish time
// counts by its start, and an empty list gives none.
std::optional<Timestamp> lastRunAt(const std::vector<MonitorRun>& runs) {
    std::optional<Timestamp> latest;
    for (const auto& run : runs) {
        const Timestamp at = run.finishedAt.value_or(run.startedAt);
        if (!latest || at > *latest) latest = at;
    }
    return latest;
}

// When a live monitor fires next: after its last run, else after its creation.
std::optional<Timestamp> nextFireAt(const Monitor& monitor, std::optional<Timestamp> lastRun,
                                    const std::optional<std::string>& localZone) {
    // Starting from the creation time means a new monitor waits for its first slot: an hourly one
    // at minute 0, created at 10:20, is first due at 11:00.
    return MonitorScheduler::nextFireDate(monitor.schedule, lastRun.value_or(monitor.createdAt),
                                          localZone);
}

} // namespace

// The fallback for health_ reads the member runner_, since the parameter has been moved from by
// then. Members are initialised in the order the class declares them, so runner_ has to be
// declared before health_.
MonitorScheduler::MonitorScheduler(std::shared_ptr<LeadStore> store, MonitorRunner runner,
                                   std::shared_ptr<HarvestPoolStore> poolStore,
                                   std::optional<std::string> localZone,
                                   std::shared_ptr<GrokHealth> health)
    : store_(std::move(store)), runner_(std::move(runner)), poolStore_(std::move(poolStore)),
      health_(health ? std::move(health) : runner_.grokHealth()), localZone_(std::move(localZone)) {
}

GrokHealth& MonitorScheduler::health() const {
    return *health_;
}

// Reads the monitor and its runs from the store on each call, which lets fireDue use it again
// under a claim to see runs that ended after its view was taken. A monitor that is gone, not live
// or without a next time is not due; a next time equal to now is.
bool MonitorScheduler::isDue(const std::string& monitorId, Timestamp now) const {
    const auto monitor = store_->monitor(monitorId);
    if (!monitor || !monitor->live) return false;
    const auto next = nextFireAt(*monitor, lastRunAt(store_->runs(monitorId)), localZone_);
    return next && *next <= now;
}

double MonitorScheduler::clampedStagger(double seconds) {
    // Written as a negated comparison so that not-a-number also gives 0, along with zero and
    // negative values; std::min would not reliably catch it.
    if (!(seconds > 0)) return 0;
    return std::min(seconds, longestStaggerSeconds);
}

// Keeps, in their order, the posts whose text contains at least one of the monitor's tokens. The
// match is on substrings, so a token "art" also keeps a post that says "start". Just the post's
// side is lowercased here, so a token has to arrive in lower case to match.
std::vector<TweetData> MonitorScheduler::filterPosts(const std::vector<TweetData>& posts,
                                                     const Monitor& monitor) {
    const auto tokens = RetrievalClusterPlanner::tokenSet(monitor);
    // With no tokens there is nothing to filter by, so the monitor gets the whole harvest instead
    // of none of it.
    if (tokens.empty()) return posts;
    std::vector<TweetData> kept;
    for (const auto& post : posts) {
        const std::string text = Text::lowercased(post.text);
        if (std::any_of(tokens.begin(), tokens.end(), [&](const std::string& token) {
                return text.find(token) != std::string::npos;
            }))
            kept.push_back(post);
    }
    return kept;
}

// Runs one pass over the monitors due at `now`. The gate is asked once for the whole pass, while
// claims are taken one monitor at a time just before its run. Failures of single monitors do not
// end the pass; they are recorded and make the final result unsuccessful.
MonitorScheduleResult MonitorScheduler::fireDue(const MonitorScheduleRequest& request,
                                                Timestamp now, std::stop_token stop,
                                                const MonitorRunner::Activity& activity) const {
    const auto view = scheduledMonitors(now);
    std::vector<ScheduledMonitor> dueList;
    for (const auto& entry : view)
        if (entry.due) dueList.push_back(entry);

    const auto allRuns = store_->runs();
    const auto gate =
        health().gateDecision(false,
                              GrokPreferencesFile::resolved(GrokPreferencesFile::currentBudget(),
                                                            health().preferencesFile()),
                              allRuns);
    // A closed gate refuses the whole pass before any claim is taken, whether or not something was
    // due. The view is still returned so the caller can show the schedules.
    if (!gate.allowed) {
        // Recent quota-like failures that are still unresolved give the notice its quota wording
        // even when the snapshot itself does not report a quota block.
        const bool quotaLike = GrokHealth::recentQuotaLikeFailuresUnresolved(
            allRuns, gate.snapshot.lastSuccessAt, now, GrokHealth::recentQuotaFailureWindow);
        const std::string reason = gate.reason.value_or("Monitors paused until Grok is available.");
        auto fleet = fleetFailureNotification(reason, gate.snapshot.quotaBlocked || quotaLike, now,
                                              *health_);
        MonitorScheduleResult refused{false, MonitorScheduleAction::fireDue, view, {}, {}, {}, ""};
        if (fleet) refused.failureNotifications.push_back(*fleet);
        refused.message = gate.reason.value_or("Monitors paused \u2014 Grok unavailable");
        return refused;
    }

    // `handled` holds the monitors already dealt with through a cluster, so that they are passed
    // over when the loop reaches their own place in dueList.
    std::set<std::string> dueIds, handled;
    for (const auto& entry : dueList) dueIds.insert(entry.monitorId);
    std::vector<Monitor> dueMonitors;
    for (auto& monitor : store_->monitors())
        if (dueIds.contains(monitor.id)) dueMonitors.push_back(std::move(monitor));
    const auto clusters = RetrievalClusterPlanner::clusters(
        dueMonitors, RetrievalClusterPlanner::defaultSimilarityThreshold);

    MonitorScheduleResult result{true, MonitorScheduleAction::fireDue, {}, {}, {}, {}, ""};
    // Gathers one run's outcome: its notification decision travels with the run, while a failure
    // decision goes to the separate list. `at` is the run's staggered time, not the start of the
    // pass.
    auto record = [&](const Monitor& monitor, const MonitorRunResult& run, Timestamp at) {
        auto decision = notificationDecision(monitor, run, at);
        if (auto failure = failureNotificationDecision(monitor, run, at))
            result.failureNotifications.push_back(std::move(*failure));
        result.runs.push_back(ScheduledMonitorRun{monitor.id, at, run, std::move(decision)});
    };
    // `fresh` is a parameter because the caller's wish applies to monitors that harvest for
    // themselves; members served from a shared harvest pass false.
    auto runRequest = [&](const std::string& monitorId, bool fresh) {
        return MonitorRunRequest{monitorId, request.model, fresh,
                                 false,     std::nullopt,  std::nullopt};
    };

    // The monitor's claim for this pass's run. None when another run, of this process or
    // another, holds the monitor (the claim logs it), or when under the claim it is no longer
    // due: a run of another pass may have ended since the view above was read. A claim that
    // cannot be taken at all is recorded as the monitor's failed run.
    auto claimDue = [&](const std::string& monitorId, Timestamp at) -> std::optional<MonitorClaim> {
        auto claimed = runner_.claim(monitorId);
        if (auto* refusal = std::get_if<MonitorClaim::Refused>(&claimed)) {
            // Other refusals mean that somebody else holds the monitor and leave no record. This
            // one is recorded as a failed run, which also makes the pass unsuccessful.
            if (refusal->refusal == MonitorClaim::Refusal::unavailable)
                if (auto monitor = store_->monitor(monitorId))
                    record(*monitor,
                           MonitorRunner::refused(runRequest(monitorId, false), at, *refusal), at);
            return std::nullopt;
        }
        // Compared with the start of the pass, not the staggered time. For an hourly monitor at
        // minute 0 and a pass begun at 12:05, a run that another pass ended at 12:06 moves the
        // next time to 13:00, so the monitor is skipped.
        if (!isDue(monitorId, now)) {
            QYLog::shared().log("harvest", "monitor=" + monitorId +
                                               " SKIP no longer due: another run ended meanwhile");
            return std::nullopt;
        }
        return std::move(std::get<MonitorClaim>(claimed));
    };
    auto runAlone = [&](const std::string& monitorId, Timestamp at) {
        auto claim = claimDue(monitorId, at);
        if (!claim) return;
        auto run = runner_.run(std::move(*claim), runRequest(monitorId, request.fresh), at,
                               activity, stop);
        // A monitor deleted while it ran leaves no record.
        if (auto monitor = store_->monitor(monitorId)) record(*monitor, run, at);
    };

    // The loop itself does not wait; the stagger moves the time given to each run. With a clamped
    // stagger of 30 seconds, positions 0, 1 and 2 get now, now plus 30 and now plus 60 seconds.
    const double stagger = clampedStagger(request.staggerSeconds);
    for (std::size_t position = 0; position < dueList.size(); ++position) {
        const std::string& monitorId = dueList[position].monitorId;
        // Looked at between positions, so a stop leaves the loop but still reaches the summary
        // below with the runs recorded so far. Inside a cluster the members are not checked here;
        // the token is handed to each run instead.
        if (stop.stop_requested()) break;
        if (handled.contains(monitorId)) continue;
        // Each position, skipped ones included, moves the run time on by one stagger.
        const Timestamp at = now.addingSeconds(stagger * static_cast<double>(position));
        // A cluster of one has no harvest to share, so it is treated as no cluster and its monitor
        // runs alone.
        const auto cluster = std::find_if(clusters.begin(), clusters.end(), [&](const auto& c) {
            return c.monitorIds.size() > 1 && std::find(c.monitorIds.begin(), c.monitorIds.end(),
                                                        monitorId) != c.monitorIds.end();
        });

        if (cluster == clusters.end()) {
            handled.insert(monitorId);
            runAlone(monitorId, at);
            continue;
        }

        std::vector<std::string> members;
        for (const auto& id : cluster->monitorIds)
            if (dueIds.contains(id)) members.push_back(id);
        // Sorting makes the order of the members' runs independent of the order the planner lists
        // them in.
        std::sort(members.begin(), members.end());
        auto canonicalClaim = claimDue(cluster->canonicalMonitorId, at);
        if (!canonicalClaim) {
            // The canonical monitor runs elsewhere, or ran meanwhile: there is no shared harvest,
            // and each other member that is still due runs on its own.
            for (const auto& id : members) {
                handled.insert(id);
                // The canonical monitor is left out because claimDue has already settled it: held
                // elsewhere, no longer due, or recorded as failed.
                if (id != cluster->canonicalMonitorId) runAlone(id, at);
            }
            continue;
        }
        QYLog::shared().log("harvest",
                            "cluster=" + cluster->id + " firing " + std::to_string(members.size()) +
                                " monitors (canonical=" + cluster->canonicalMonitorId + ")");
        // Has to finish before any other member runs, since its posts and receipt are what they
        // are given. All members of the cluster share the same `at`.
        const auto canonical =
            runner_.run(std::move(*canonicalClaim),
                        runRequest(cluster->canonicalMonitorId, request.fresh), at, activity, stop);
        const auto& receipt = canonical.run.harvestReceipt;
        if (receipt && poolStore_) {
            // Finds the shortest effective interval among the members, so that the pool entry does
            // not outlast it: intervals of 3600 and 10800 seconds give 3600. Members without one
            // are passed over, and if none has one the fallback lifetime applies.
            std::optional<std::int64_t> lifetime;
            for (const auto& id : members) {
                auto member = store_->monitor(id);
                if (!member || !member->schedule.effectiveIntervalSeconds) continue;
                lifetime = std::min(lifetime.value_or(*member->schedule.effectiveIntervalSeconds),
                                    *member->schedule.effectiveIntervalSeconds);
            }
            // Read from the store again after the canonical run, so this is the mark as it stands
            // now; it is absent when the monitor has been deleted.
            const auto stored = store_->monitor(cluster->canonicalMonitorId);
            const auto highWater = stored ? stored->lastHarvestedId : std::nullopt;
            poolStore_->save(
                HarvestPoolEntry{cluster->id, canonical.harvestedPosts, at,
                                 at.addingSeconds(lifetime ? static_cast<double>(*lifetime)
                                                           : poolLifetimeFallbackSeconds),
                                 highWater, receipt->searchCallsExecuted},
                highWater);
        }
        for (const auto& id : members) {
            handled.insert(id);
            auto member = store_->monitor(id);
            if (!member) continue;
            if (id == cluster->canonicalMonitorId) {
                // The canonical run has already taken place, so it is recorded here and not
                // repeated.
                record(*member, canonical, at);
                continue;
            }
            // Each member needs a claim of its own even though the harvest is done: another pass
            // may be running it, or may have run it while the canonical monitor was harvesting.
            auto claim = claimDue(id, at);
            if (!claim) continue;
            MonitorRunRequest shared = runRequest(id, false);
            // Filtered with the member's own tokens, because the canonical harvest may hold posts
            // that match other members alone.
            shared.harvestedPosts = filterPosts(canonical.harvestedPosts, *member);
            shared.sharedHarvestReceipt = receipt;
            record(*member, runner_.run(std::move(*claim), shared, at, activity, stop), at);
        }
    }

    // Every recorded run adds its decision, suppressed ones included, so notifications line up
    // with runs by index; `shown` counts those that should reach the user. One recorded run with
    // nothing to show reads "fired 1 due monitor; 0 notifications".
    std::int64_t shown = 0;
    for (const auto& run : result.runs) {
        result.notifications.push_back(run.notification);
        if (run.notification.shouldNotify) ++shown;
        if (!run.result.success) result.success = false;
    }
    // Taken again after the runs, so the next times returned reflect what this pass has just done.
    result.schedules = scheduledMonitors(now);
    const auto fired = static_cast<std::int64_t>(result.runs.size());
    result.message = "fired " + std::to_string(fired) + " due monitor" + (fired == 1 ? "" : "s") +
                     "; " + std::to_string(shown) + " notification" + (shown == 1 ? "" : "s");
    return result;
}

std::optional<Timestamp>
MonitorScheduler::nextFireDate(const MonitorSchedule& schedule, Timestamp after,
                               const std::optional<std::string>& localZone) {
    // Adaptive schedules count a plain interval from `after` and ignore the minute, hour and time
    // zone. A kind without a base interval has no next time.
    if (schedule.isAdaptive()) {
        const auto base = YieldCadence::baseInterval(schedule.kind);
        if (!base) return std::nullopt;
        // Without a floor of its own the schedule never fires faster than its base interval,
        // whatever interval the yield cadence stored.
        const std::int64_t lower = std::min(*base, schedule.minIntervalSeconds.value_or(*base));
        // The stored interval is held between the floor and the base. With a base of 3600 and 900
        // stored, no floor gives 3600, a floor of 600 gives 900, and a stored 7200 is cut to 3600.
        const std::int64_t interval =
            std::min(*base, std::max(schedule.effectiveIntervalSeconds.value_or(*base), lower));
        return after.addingSeconds(static_cast<double>(interval));
    }
    if (schedule.kind == MonitorScheduleKind::manual) return std::nullopt;

    const auto calendar = ZoneCalendar::named(schedule.timezoneIdentifier, localZone);
    // A missing minute counts as 0 and one out of range is held at the nearest end, so 75 becomes
    // 59.
    const std::int64_t minute = std::clamp<std::int64_t>(schedule.minute.value_or(0), 0, 59);
    const auto local = calendar.localTime(after);

    // With an hour, twice daily is tied to two times on the clock; without one it steps twelve
    // elapsed hours like the other stepped kinds.
    const bool twiceDailyAtHour =
        schedule.kind == MonitorScheduleKind::twiceDaily && schedule.hour.has_value();
    if (const auto step = calendarStepHours(schedule.kind); step && !twiceDailyAtHour) {
        std::optional<Timestamp> formed;
        if (local) {
            // Integer division drops the minutes and seconds: 14:20:05 is second 51605, which
            // becomes 50400, or 14:00. With minute 0 and a three-hour step the loop below then
            // moves 14:00 to 17:00; with minute 30 the candidate 14:30 is already later than
            // `after` and is returned as it is.
            const std::int64_t hourStart = local->secondOfDay / secondsPerHour * secondsPerHour;
            formed = calendar.instant({local->day, hourStart + minute * 60});
        }
        // When the local time cannot be formed, the series starts at `after` itself, and the loop
        // adds exactly one step because its test includes equality.
        Timestamp candidate = formed.value_or(after);
        // Steps are elapsed hours, so a repeated or skipped local hour neither stalls nor
        // doubles the series.
        while (candidate <= after)
            candidate = candidate + Timestamp::Duration(std::chrono::hours(*step));
        return candidate;
    }

    // The remaining kinds go by the clock, at 9 when no hour is given. The time must lie strictly
    // after `after`: at 09:00, a run that ended at 08:00 fires again the same day, and one that
    // ended at 09:00 sharp waits for the next.
    const std::int64_t hour = std::clamp<std::int64_t>(schedule.hour.value_or(9), 0, 23);
    std::vector<std::int64_t> wallClocks{hour * secondsPerHour + minute * 60};
    // Twice a day at its hour and twelve hours on, in the order of the day.
    if (schedule.kind == MonitorScheduleKind::twiceDaily) {
        // The remainder wraps past midnight, so hour 21 pairs with 9. The sort matters because the
        // search below takes the first match: unsorted, a run that ended at 08:00 would get 21:00
        // and miss 09:00.
        wallClocks.push_back((hour + 12) % 24 * secondsPerHour + minute * 60);
        std::sort(wallClocks.begin(), wallClocks.end());
    }
    // Each day's own wall-clock times, not a time plus a day: the two differ when a time fell
    // into a daylight-saving gap.
    if (local)
        for (std::int64_t day = local->day; day <= local->day + 1; ++day)
            for (const std::int64_t wallClock : wallClocks)
                if (auto candidate = calendar.instant({day, wallClock});
                    candidate && *candidate > after)
                    return candidate;
    // Reached when there is no local time or when none of the times on this day and the next gives
    // an instant after `after`. One elapsed day keeps the monitor scheduled.
    return after + Timestamp::Duration(std::chrono::seconds(secondsPerDay));
}

// Lists every monitor in the store. One that is not live keeps its last run but gets no next time
// and is never due.
std::vector<ScheduledMonitor> MonitorScheduler::scheduledMonitors(Timestamp now) const {
    std::vector<ScheduledMonitor> view;
    for (const auto& monitor : store_->monitors()) {
        const auto last = lastRunAt(store_->runs(monitor.id));
        ScheduledMonitor entry{monitor.id,   monitor.name, monitor.schedule,
                               std::nullopt, last,         false};
        if (monitor.live) {
            entry.nextFireAt = nextFireAt(monitor, last, localZone_);
            entry.due = entry.nextFireAt && *entry.nextFireAt <= now;
        }
        view.push_back(std::move(entry));
    }
    // Earliest next time first, monitors without one last, and equal times by id so that the order
    // is repeatable. fireDue takes its due list in this order, so it also decides who runs first
    // and each monitor's stagger.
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

// The monitor's own setting is tested first, so with notices off the reason given is
// policyDisabled even if there were no new posts.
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

// Gives no decision for a successful run. The notify setting is tested before success, however, so
// a monitor with notices off gets a suppressed decision whichever way its run ended.
std::optional<MonitorFailureNotificationDecision>
MonitorScheduler::failureNotificationDecision(const Monitor& monitor,
                                              const MonitorRunResult& result, Timestamp now) {
    if (!monitor.notify)
        return MonitorFailureNotificationDecision{false, std::nullopt,
                                                  MonitorNotificationSuppression::policyDisabled};
    if (result.success) return std::nullopt;
    // The result's own error comes first, then the first one in the run record. With neither, the
    // notice is still made, without a message.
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

// Speaks for the whole pass when the gate refuses it. Either kind of notice being due is enough;
// otherwise a decision suppressed as grokPaused comes back, so the caller still gets a value to
// report. The second question is not put to `health` when the first already says yes.
std::optional<MonitorFailureNotificationDecision>
MonitorScheduler::fleetFailureNotification(const std::string& reason, bool quotaBlocked,
                                           Timestamp now, GrokHealth& health) {
    const bool due = health.shouldNotifyQuota(now) || health.shouldNotifySustainedFailure(now);
    if (!due)
        return MonitorFailureNotificationDecision{false, std::nullopt,
                                                  MonitorNotificationSuppression::grokPaused};
    return MonitorFailureNotificationDecision{
        true, MonitorFailureNotification::pausedMonitorsNotice(reason, quotaBlocked, now),
        std::nullopt};
}

} // namespace quarry
