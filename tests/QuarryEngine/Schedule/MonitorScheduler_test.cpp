/*
 * Checks when monitors fire and what notices their runs raise, with fixed UTC instants in place of
 * the real clock. The first tests pass a schedule and a starting instant straight to the
 * scheduler's static functions, and two of them also feed it intervals from the yield cadence. The
 * fixture tests save monitors and finished or unfinished run records in a store under a temporary
 * home, then read them back through the scheduler's list. The last tests build run results or
 * failure records by hand and compare the notification decisions made from them. Small builders at
 * the top and middle supply these inputs, so each test states just the values that matter to it.
 */
#include "QuarryEngine/Schedule/MonitorScheduler.h"

#include <memory>

#include <gtest/gtest.h>

#include "QuarryCore/Grok/GrokCallBudget.h"
#include "QuarryEngine/Grok/GrokHealth.h"
#include "QuarryEngine/Harvest/HarvestPoolStore.h"
#include "QuarryEngine/Monitor/YieldCadence.h"
#include "QuarryEngine/Store/LeadStore.h"
#include "tests/QuarryEngine/Schedule/ScheduleTestSupport.h"
#include "tests/support/TemporaryHome.h"

namespace quarry {
namespace {
namespace QUARRY_UNIT {

using testing::finishedRun;
using testing::scheduledMonitor;
using testing::utc;
using Kind = MonitorScheduleKind;

// Leaves the last three fields empty: the adaptive switch, the floor and the effective interval.
// The fire time then comes from the zone, hour and minute alone.
MonitorSchedule calendar(Kind kind, std::string zone, std::optional<std::int64_t> hour,
                         std::optional<std::int64_t> minute) {
    return MonitorSchedule{kind,         std::move(zone), hour,        minute,
                           std::nullopt, std::nullopt,    std::nullopt};
}

// Sets the adaptive switch but gives no hour or minute, which is what makes isAdaptive() true and
// the fire time a plain count of seconds. The two intervals are the schedule's own floor and the
// interval last stored by the cadence.
MonitorSchedule adaptive(Kind kind, std::optional<std::int64_t> minInterval,
                         std::optional<std::int64_t> effective) {
    return MonitorSchedule{kind, "UTC", std::nullopt, std::nullopt, true, minInterval, effective};
}

// Turns the adaptive switch on and still gives a clock time. Either an hour or a minute alone is
// enough to keep such a schedule on the calendar, so the effective interval passed here must have
// no influence on the fire time.
MonitorSchedule adaptiveAt(Kind kind, std::string zone, std::optional<std::int64_t> hour,
                           std::optional<std::int64_t> minute,
                           std::optional<std::int64_t> effective) {
    return MonitorSchedule{kind, std::move(zone), hour, minute, true, std::nullopt, effective};
}

// One row of the fire time table: the schedule, the instant to search from, and the expected
// instant in RFC 3339 form.
struct FireCase {
    const char* label;
    MonitorSchedule schedule;
    const char* after;
    // Empty when the schedule must give no fire time at all, as the manual kind does.
    std::optional<const char*> next;
};

// The next fire is strictly later than the starting instant: hourly from exactly 10:00 gives
// 11:00, not 10:00. The kinds that step by hours add their step and then set the minute, so every
// 3 hours from 10:20 at minute 0 gives 13:00, not 13:20. Twice daily with an hour means that hour
// and the one twelve hours away: 20:30 also fires at 08:30. An hour or minute out of range is
// clamped, so 30:75 becomes 23:59 and -4:-1 becomes 00:00.
TEST(MonitorSchedulerNextFire, EachKindInItsOwnZone) {
    // A local time skipped by a clock change moves forward by the gap: 02:30 in Berlin on
    // 2025-03-30 fires at 01:30Z, which is 03:30 there. A daily time that occurs twice fires on
    // the first pass, so after 00:30Z on 2025-10-26 the next is a day later, while hourly
    // schedules fire in both passes. For adaptive rows the wait is the effective interval held
    // between the floor and the kind's base: 1800 with floor 3600 waits 3600 seconds, and 50000
    // waits the base 10800. Without a floor the base itself is the floor.
    const std::vector<FireCase> cases = {
        {"hourly at :30 from 10:20", calendar(Kind::hourly, "UTC", std::nullopt, 30),
         "2025-01-15T10:20:00Z", "2025-01-15T10:30:00Z"},
        {"hourly at :00 from 10:20", calendar(Kind::hourly, "UTC", 17, 0), "2025-01-15T10:20:00Z",
         "2025-01-15T11:00:00Z"},
        {"hourly from exactly 10:00", calendar(Kind::hourly, "UTC", std::nullopt, std::nullopt),
         "2025-01-15T10:00:00Z", "2025-01-15T11:00:00Z"},
        {"hourly from just after 10:00", calendar(Kind::hourly, "UTC", std::nullopt, 0),
         "2025-01-15T10:00:00.5Z", "2025-01-15T11:00:00Z"},
        {"hourly on a quarter-hour zone", calendar(Kind::hourly, "Asia/Kathmandu", {}, {}),
         "2025-01-15T10:20:00Z", "2025-01-15T11:15:00Z"},
        {"hourly on a half-hour zone", calendar(Kind::hourly, "Asia/Kolkata", {}, {}),
         "2025-01-15T10:20:00Z", "2025-01-15T10:30:00Z"},
        {"every 3 hours", calendar(Kind::everyThreeHours, "UTC", {}, 0), "2025-01-15T10:20:00Z",
         "2025-01-15T13:00:00Z"},
        {"every 6 hours", calendar(Kind::everySixHours, "UTC", {}, 0), "2025-01-15T10:20:00Z",
         "2025-01-15T16:00:00Z"},
        {"twice daily at its hour (evening)", calendar(Kind::twiceDaily, "UTC", 9, 0),
         "2025-01-15T21:05:00Z", "2025-01-16T09:00:00Z"},
        {"twice daily twelve hours after its hour (afternoon)",
         calendar(Kind::twiceDaily, "UTC", 9, 0), "2025-01-15T14:40:00Z", "2025-01-15T21:00:00Z"},
        {"twice daily at an evening hour, the morning one first",
         calendar(Kind::twiceDaily, "UTC", 20, 30), "2025-01-15T05:00:00Z", "2025-01-15T08:30:00Z"},
        {"twice daily without an hour steps twelve hours", calendar(Kind::twiceDaily, "UTC", {}, 0),
         "2025-01-15T14:40:00Z", "2025-01-16T02:00:00Z"},
        {"daily without hour is 09:00", calendar(Kind::daily, "UTC", {}, {}),
         "2025-01-15T05:00:00Z", "2025-01-15T09:00:00Z"},
        {"daily hour 30 and minute 75 clamp", calendar(Kind::daily, "UTC", 30, 75),
         "2025-01-15T09:00:00Z", "2025-01-15T23:59:00Z"},
        {"daily hour -4 and minute -1 clamp", calendar(Kind::daily, "UTC", -4, -1),
         "2025-01-15T05:00:00Z", "2025-01-16T00:00:00Z"},
        {"daily before its time", calendar(Kind::daily, "UTC", 9, 0), "2025-01-15T08:00:00Z",
         "2025-01-15T09:00:00Z"},
        {"daily at exactly its time", calendar(Kind::daily, "UTC", 9, 0), "2025-01-15T09:00:00Z",
         "2025-01-16T09:00:00Z"},
        {"daily in another zone", calendar(Kind::daily, "Europe/Berlin", 9, 0),
         "2025-01-15T05:00:00Z", "2025-01-15T08:00:00Z"},
        // Daylight saving, spring and autumn, including the exact fire time.
        {"daily over the spring change", calendar(Kind::daily, "Europe/Berlin", 9, 0),
         "2025-03-29T09:00:00Z", "2025-03-30T07:00:00Z"},
        {"daily at its time on the spring change", calendar(Kind::daily, "Europe/Berlin", 9, 0),
         "2025-03-30T07:00:00Z", "2025-03-31T07:00:00Z"},
        {"daily over the autumn change", calendar(Kind::daily, "America/New_York", {}, {}),
         "2025-11-01T14:00:00Z", "2025-11-02T14:00:00Z"},
        {"daily at its time on the autumn change", calendar(Kind::daily, "America/New_York", 9, 0),
         "2025-11-02T14:00:00Z", "2025-11-03T14:00:00Z"},
        {"daily time inside the gap, after it", calendar(Kind::daily, "Europe/Berlin", 2, 30),
         "2025-03-30T01:40:00Z", "2025-03-31T00:30:00Z"},
        {"daily time inside the gap, before it", calendar(Kind::daily, "Europe/Berlin", 2, 30),
         "2025-03-29T23:00:00Z", "2025-03-30T01:30:00Z"},
        {"daily midnight that the change skips", calendar(Kind::daily, "America/Santiago", 0, 0),
         "2025-09-06T12:00:00Z", "2025-09-07T04:00:00Z"},
        {"hourly in the repeated hour", calendar(Kind::hourly, "America/New_York", {}, 0),
         "2025-11-02T06:20:00Z", "2025-11-02T07:00:00Z"},
        {"hourly in the first of the repeated hours",
         calendar(Kind::hourly, "America/New_York", {}, 0), "2025-11-02T05:20:00Z",
         "2025-11-02T06:00:00Z"},
        {"hourly across the spring gap", calendar(Kind::hourly, "America/New_York", {}, 30),
         "2025-03-09T06:45:00Z", "2025-03-09T07:30:00Z"},
        // Europe/Berlin: the spring change on 2025-03-30 (02:00 CET to 03:00 CEST), the autumn
        // change on 2025-10-26 (03:00 CEST back to 02:00 CET).
        {"twice daily in Berlin over the spring change",
         calendar(Kind::twiceDaily, "Europe/Berlin", 9, 0), "2025-03-29T20:00:00Z",
         "2025-03-30T07:00:00Z"},
        {"twice daily in Berlin on the spring change's evening",
         calendar(Kind::twiceDaily, "Europe/Berlin", 9, 0), "2025-03-30T07:00:00Z",
         "2025-03-30T19:00:00Z"},
        {"twice daily in Berlin over the autumn change",
         calendar(Kind::twiceDaily, "Europe/Berlin", 9, 0), "2025-10-25T19:00:00Z",
         "2025-10-26T08:00:00Z"},
        {"daily in Berlin over the autumn change", calendar(Kind::daily, "Europe/Berlin", 9, 0),
         "2025-10-25T07:00:00Z", "2025-10-26T08:00:00Z"},
        {"daily in Berlin in the repeated hour takes the first",
         calendar(Kind::daily, "Europe/Berlin", 2, 30), "2025-10-25T23:00:00Z",
         "2025-10-26T00:30:00Z"},
        {"daily in Berlin after the first of the repeated hours",
         calendar(Kind::daily, "Europe/Berlin", 2, 30), "2025-10-26T00:30:00Z",
         "2025-10-27T01:30:00Z"},
        {"twice daily in Berlin inside the spring gap",
         calendar(Kind::twiceDaily, "Europe/Berlin", 2, 30), "2025-03-29T23:00:00Z",
         "2025-03-30T01:30:00Z"},
        {"manual", calendar(Kind::manual, "UTC", 9, 0), "2025-01-15T05:00:00Z", std::nullopt},
        // An adaptive cadence never moves a clock time a person set.
        {"adaptive daily at an hour fires at it",
         adaptiveAt(Kind::daily, "Europe/Berlin", 9, {}, 3600), "2025-01-15T10:00:00Z",
         "2025-01-16T08:00:00Z"},
        {"adaptive daily at an hour over the spring change",
         adaptiveAt(Kind::daily, "Europe/Berlin", 9, 0, 3600), "2025-03-29T09:00:00Z",
         "2025-03-30T07:00:00Z"},
        {"adaptive twice daily at an hour in Berlin",
         adaptiveAt(Kind::twiceDaily, "Europe/Berlin", 9, 0, 1800), "2025-03-30T08:00:00Z",
         "2025-03-30T19:00:00Z"},
        {"adaptive every 3 hours at a minute keeps the minute",
         adaptiveAt(Kind::everyThreeHours, "UTC", {}, 15, 1800), "2025-01-15T10:20:00Z",
         "2025-01-15T13:15:00Z"},
        {"adaptive manual with an hour never fires", adaptiveAt(Kind::manual, "UTC", 9, 0, 60),
         "2025-01-15T10:20:00Z", std::nullopt},
        // Adaptive kinds count plain seconds.
        {"adaptive, floor 3600, effective 1800", adaptive(Kind::everyThreeHours, 3600, 1800),
         "2025-01-15T10:20:00Z", "2025-01-15T11:20:00Z"},
        {"adaptive, effective above base", adaptive(Kind::everyThreeHours, 3600, 50000),
         "2025-01-15T10:20:00Z", "2025-01-15T13:20:00Z"},
        {"adaptive, no effective", adaptive(Kind::everyThreeHours, 3600, std::nullopt),
         "2025-01-15T10:20:00Z", "2025-01-15T13:20:00Z"},
        {"adaptive, no floor", adaptive(Kind::everyThreeHours, std::nullopt, 1800),
         "2025-01-15T10:20:00Z", "2025-01-15T13:20:00Z"},
        {"adaptive daily ignores the calendar", adaptive(Kind::daily, std::nullopt, std::nullopt),
         "2025-03-29T09:17:00Z", "2025-03-30T09:17:00Z"},
        {"adaptive manual", adaptive(Kind::manual, 60, 60), "2025-01-15T10:20:00Z", std::nullopt},
        {"adaptive, floor and effective extreme",
         adaptive(Kind::hourly, std::numeric_limits<std::int64_t>::min(),
                  std::numeric_limits<std::int64_t>::min()),
         "2025-01-15T10:20:00Z", "1970-01-01T00:00:00Z"},
    };
    // The rows are independent of each other, since nextFireDate is static and gets everything it
    // needs as arguments.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // The last argument names the local zone used when the schedule's own zone is unknown. The
        // zones in the table are known ones, so it stays empty.
        auto next = MonitorScheduler::nextFireDate(c.schedule, utc(c.after), std::nullopt);
        // A row without an expected instant ends here, because there is no string to compare
        // below.
        if (!c.next) {
            EXPECT_FALSE(next);
            continue;
        }
        // Must stop the test on failure, since the lines below read the value.
        ASSERT_TRUE(next);
        // This row is picked out by its label, so the label here and in the table must change
        // together. Its 1970 string in the table is not compared: any instant before the start
        // passes, as adding the smallest 64-bit number of seconds must land in the past.
        if (std::string(c.label) == "adaptive, floor and effective extreme") {
            // No overflow: the sum saturates instead of wrapping into the future.
            EXPECT_LT(*next, utc(c.after));
            continue;
        }
        EXPECT_EQ(next->rfc3339(), std::string(*c.next));
    }
}

// At 05:00Z it is already 14:00 in Tokyo, so the next 09:00 there is on the following day,
// 2025-01-16T00:00Z. A fallback to UTC would give 09:00Z on the 15th instead, so the expected
// value shows which zone was used.
TEST(MonitorSchedulerNextFire, AnUnknownZoneUsesTheLocalZone) {
    // The second spelling has the leading colon that POSIX allows in the TZ variable. Both must
    // lead to the same zone.
    for (const char* local : {"Asia/Tokyo", ":Asia/Tokyo"}) {
        auto next = MonitorScheduler::nextFireDate(calendar(Kind::daily, "Mars/Olympus", 9, 0),
                                                   utc("2025-01-15T05:00:00Z"), local);
        ASSERT_TRUE(next) << local;
        EXPECT_EQ(next->rfc3339(), "2025-01-16T00:00:00Z") << local;
    }
}

// The cadence floors the stored interval at the call budget's minimum when the schedule has no
// floor of its own, while the fire time floors at the kind's base interval: a template speeds
// its cache bucket up but fires no sooner. With a floor of its own, both follow it.
TEST(MonitorSchedulerNextFire, CadenceAndFireTimeFloorEachByTheirOwnRule) {
    // The same budget serves both halves, so the difference between them comes from the schedules:
    // the first has no floor of its own, the second has one of 1800 seconds.
    const auto budget = GrokCallBudget::defaultBudget();
    const Timestamp after = utc("2025-01-15T10:00:00Z");

    MonitorSchedule daily = adaptive(Kind::daily, std::nullopt, std::nullopt);
    // The step is returned and the schedule is left as it was, so the test stores the interval
    // itself before it asks for the fire time.
    auto step = YieldCadence::nextInterval(daily, 2, 0, false, budget);
    ASSERT_EQ(step.interval, 3600);
    daily.effectiveIntervalSeconds = step.interval;
    // The stored 3600 is below the daily base of 86400 seconds. With no floor in the schedule the
    // base acts as the floor, so the wait remains a full day.
    EXPECT_EQ(MonitorScheduler::nextFireDate(daily, after, std::nullopt),
              after.addingSeconds(86400));

    // The base here is 21600 seconds and the floor 1800. The cadence goes down to 1800, and the
    // fire time accepts it because it is not below the schedule's own floor.
    MonitorSchedule sixHours = adaptive(Kind::everySixHours, 1800, std::nullopt);
    step = YieldCadence::nextInterval(sixHours, 1, 0, false, budget);
    ASSERT_EQ(step.interval, 1800);
    sixHours.effectiveIntervalSeconds = step.interval;
    EXPECT_EQ(MonitorScheduler::nextFireDate(sixHours, after, std::nullopt),
              after.addingSeconds(1800));
}

// The yield cadence speeds up or slows down only the schedules it decides: one with a clock
// time keeps its stored interval whatever a run caught.
TEST(MonitorSchedulerNextFire, TheCadenceLeavesAClockTimeAlone) {
    const auto budget = GrokCallBudget::defaultBudget();
    // The first schedule has an hour and a minute, the second just a minute. Both have the
    // adaptive switch on, so it is the clock time that takes them out of the cadence.
    for (const MonitorSchedule& schedule :
         {adaptiveAt(Kind::daily, "Europe/Berlin", 9, 0, std::nullopt),
          adaptiveAt(Kind::everySixHours, "UTC", std::nullopt, 30, std::nullopt)}) {
        SCOPED_TRACE(rawValue(schedule.kind));
        EXPECT_FALSE(schedule.isAdaptive());
        // The stored interval was empty and must come back empty. The two calls differ in both
        // counts, 3 and 0 against 0 and 5, so neither a catch nor a lack of one brings in an
        // interval.
        EXPECT_EQ(YieldCadence::nextInterval(schedule, 3, 0, false, budget).interval, std::nullopt);
        EXPECT_EQ(YieldCadence::nextInterval(schedule, 0, 5, false, budget).interval, std::nullopt);
    }
    // The counterpart: the same daily kind with the switch on and no clock time is adaptive, so
    // the kind is not what made the check above false.
    EXPECT_TRUE(adaptive(Kind::daily, std::nullopt, std::nullopt).isAdaptive());
}

// Gives each test its own home, store and scheduler. The members are built in the order written,
// and each uses those before it, so the home must stay first and the scheduler last. Destruction
// runs the other way round, which keeps the home in place until the others are gone.
class MonitorSchedulerList : public ::testing::Test {
protected:
    testing::TemporaryHome home;
    std::shared_ptr<LeadStore> store =
        std::make_shared<LeadStore>(home.root(), LeadStore::PreRewriteHook{}, [] {});
    // The runner and the scheduler share the store that the tests write to, so monitors and runs
    // saved by a test are the ones listed.
    MonitorScheduler scheduler{store, testing::idleRunner(store, home.root()),
                               std::make_shared<HarvestPoolStore>(home.root()), std::nullopt};
};

// An empty store is a success with a count of zero, not an error.
TEST_F(MonitorSchedulerList, EmptyStore) {
    auto result = scheduler.list(utc("2025-01-15T10:00:00Z"));
    EXPECT_TRUE(result.success);
    EXPECT_EQ(result.operation, MonitorScheduleAction::list);
    EXPECT_TRUE(result.schedules.empty());
    EXPECT_EQ(result.message, "scheduled monitors: 0");
}

// A monitor's next fire is counted from its last run, or from its creation if it has none. Hourly
// at minute 0 therefore turns a reference of 09:40 into 10:00, and a reference of exactly 10:00
// into 11:00.
TEST_F(MonitorSchedulerList, LastRunDueStateAndOrder) {
    const auto hourly = calendar(Kind::hourly, "UTC", std::nullopt, 0);
    const auto created = utc("2025-01-15T07:30:00Z");
    // "c": runs out of order; the latest finish (or start of a running run) counts.
    ASSERT_TRUE(store->saveMonitor(scheduledMonitor("c", hourly, created)).ok());
    // The runs of "c" finish at 09:10, start at 09:40 without a finish, and finish at 08:20, in
    // that order of saving. The one that counts is in the middle, so taking either the first or
    // the last saved would give a wrong time.
    ASSERT_TRUE(store
                    ->saveRun(finishedRun("c2", "c", utc("2025-01-15T09:05:00Z"),
                                          utc("2025-01-15T09:10:00Z")))
                    .ok());
    ASSERT_TRUE(
        store->saveRun(finishedRun("c1", "c", utc("2025-01-15T09:40:00Z"), std::nullopt)).ok());
    ASSERT_TRUE(store
                    ->saveRun(finishedRun("c0", "c", utc("2025-01-15T08:00:00Z"),
                                          utc("2025-01-15T08:20:00Z")))
                    .ok());
    // "b": never ran; fires from its creation, exactly at `now`.
    ASSERT_TRUE(
        store->saveMonitor(scheduledMonitor("b", hourly, utc("2025-01-15T09:00:00Z"))).ok());
    // "a": same fire time as "b".
    ASSERT_TRUE(
        store->saveMonitor(scheduledMonitor("a", hourly, utc("2025-01-15T09:59:59Z"))).ok());
    // "z" paused with a past run, "m" manual: no fire time, last, by id.
    ASSERT_TRUE(store->saveMonitor(scheduledMonitor("z", hourly, created, false)).ok());
    // Gives the paused monitor a history, to show that pausing removes the fire time but not the
    // last run.
    ASSERT_TRUE(store
                    ->saveRun(finishedRun("z1", "z", utc("2025-01-15T07:40:00Z"),
                                          utc("2025-01-15T07:45:00Z")))
                    .ok());
    ASSERT_TRUE(
        store->saveMonitor(scheduledMonitor("m", calendar(Kind::manual, "UTC", {}, {}), created))
            .ok());
    // "d": not yet due.
    ASSERT_TRUE(
        store->saveMonitor(scheduledMonitor("d", hourly, utc("2025-01-15T10:00:00Z"))).ok());

    const Timestamp now = utc("2025-01-15T10:00:00Z");
    // Everything is judged against the instant passed in, so the result does not depend on when
    // the test runs.
    auto result = scheduler.list(now);
    EXPECT_EQ(result.message, "scheduled monitors: 6");
    std::vector<std::string> order;
    for (const auto& s : result.schedules) order.push_back(s.monitorId);
    // The first three share the fire time 10:00 and stand by id, "d" follows at 11:00, and the two
    // without a fire time close the list. The indexes used below rely on this order.
    EXPECT_EQ(order, (std::vector<std::string>{"a", "b", "c", "d", "m", "z"}));

    const auto& a = result.schedules[0];
    EXPECT_EQ(a.monitorName, "Monitor a");
    EXPECT_EQ(a.nextFireAt, now);
    EXPECT_TRUE(a.due) << "a fire time equal to now is due";
    EXPECT_FALSE(a.lastRunAt);
    const auto& c = result.schedules[2];
    // 09:40 is the start of the unfinished run, which is later than the 09:10 finish of another
    // run.
    EXPECT_EQ(c.lastRunAt, utc("2025-01-15T09:40:00Z"));
    EXPECT_EQ(c.nextFireAt, utc("2025-01-15T10:00:00Z"));
    EXPECT_TRUE(c.due);
    const auto& d = result.schedules[3];
    // Created exactly at 10:00, so that hour's fire is not after its reference and the first one
    // is at 11:00.
    EXPECT_EQ(d.nextFireAt, utc("2025-01-15T11:00:00Z"));
    EXPECT_FALSE(d.due);
    const auto& m = result.schedules[4];
    EXPECT_FALSE(m.nextFireAt);
    EXPECT_FALSE(m.due);
    const auto& z = result.schedules[5];
    EXPECT_FALSE(z.nextFireAt);
    EXPECT_FALSE(z.due) << "a paused monitor is never due";
    EXPECT_EQ(z.lastRunAt, utc("2025-01-15T07:45:00Z"));
    EXPECT_EQ(z.schedule, hourly);
    // Three monitors are due, yet listing reports no runs and no notices: it describes the state
    // and starts nothing.
    EXPECT_TRUE(result.runs.empty());
    EXPECT_TRUE(result.notifications.empty());
    EXPECT_TRUE(result.failureNotifications.empty());
}

// ---- notification decisions ---------------------------------------------------------------

CaughtPost caught(const std::string& id) {
    // The braces give the remaining fields their defaults. The decisions are compared by post id
    // alone.
    CaughtPost post{};
    post.id = id;
    return post;
}

// The count goes to the run record and the ids to the result's own list, so the two can disagree
// on purpose. Errors are split the same way: one on the result, others on the record. A test can
// thus tell which of the two sources a decision reads.
MonitorRunResult runResult(bool success, std::int64_t newPostCount,
                           std::vector<std::string> newPostIds,
                           std::optional<ErrorEnvelope> error = std::nullopt,
                           std::vector<ErrorEnvelope> runErrors = {}) {
    MonitorRunResult result{};
    result.success = success;
    result.run = finishedRun("r", "m1", utc("2025-01-15T10:00:00Z"), utc("2025-01-15T10:01:00Z"));
    result.run.newPosts = newPostCount;
    result.run.errors = std::move(runErrors);
    for (const auto& id : newPostIds) result.newPosts.push_back(caught(id));
    result.error = std::move(error);
    return result;
}

// Fills in just the code and the message, so whether an error counts as a quota block depends on
// these two.
ErrorEnvelope envelope(const std::string& code, const std::string& message) {
    return ErrorEnvelope{code, message, {}, {}, false, false, {}, {}};
}

// Runs both decisions on each result. A monitor with notices off is suppressed by policy in both,
// before success is looked at, which is why even its successful run has a failure decision. With
// notices on, a successful run has no failure decision at all.
TEST(MonitorSchedulerNotifications, LeadAndFailureDecisions) {
    using Sup = MonitorNotificationSuppression;
    const Timestamp now = utc("2025-01-15T10:00:00.5Z"); // rounds up to ...001
    // This is -0.5 seconds, and the id expected for it ends in -1. Halves are thus rounded away
    // from zero; rounding them up would give 0.
    const Timestamp beforeEpoch = Timestamp::fromMicroseconds(-500000);
    Monitor on = scheduledMonitor("m1", calendar(Kind::daily, "UTC", {}, {}), now);
    on.name = "Roasters";
    // Copied after the name is set, so the two monitors differ in the notify switch alone.
    Monitor off = on;
    off.notify = false;
    const auto quota = envelope("GROK_QUOTA_EXCEEDED", "Grok credits are used up.");
    const auto timeout = envelope("X_SEARCH_ERROR", "search timed out");

    struct Case {
        const char* label;
        Monitor monitor;
        MonitorRunResult result;
        Timestamp now;
        // Lead decision
        bool notify;
        // Empty exactly in the rows that notify; the others must name their reason.
        std::optional<Sup> suppression;
        std::vector<std::string> postIds;
        // Read just for rows that notify, so the others leave it blank and the count at zero.
        std::string noticeId;
        std::int64_t noticeCount;
        // Failure decision: absent, or (shouldNotify, suppression, title, body, quota)
        bool hasFailure;
        bool failureNotify;
        // This and the fields below matter only if a failure decision is expected, and the texts
        // only if it also notifies.
        std::optional<Sup> failureSuppression;
        std::string title;
        std::string body;
        bool quotaBlocked;
    };
    // The error text is taken from the result's error first, then from the record's first error,
    // and last from the fixed words "Monitor run failed." A row with a timeout on the result and a
    // quota error on the record therefore reports the timeout and is not a quota block. A quota
    // block is recognised by its code or by the wording of its message, and it changes both the
    // title and the sentence in the body.
    const std::vector<Case> cases = {
        {"notices off, successful run",
         off,
         runResult(true, 3, {"1", "2"}),
         now,
         false,
         Sup::policyDisabled,
         {},
         "",
         0,
         true,
         false,
         Sup::policyDisabled,
         "",
         "",
         false},
        {"notices off, failed run",
         off,
         runResult(false, 0, {}, timeout),
         now,
         false,
         Sup::policyDisabled,
         {},
         "",
         0,
         true,
         false,
         Sup::policyDisabled,
         "",
         "",
         false},
        {"no new posts on the record though the result lists some",
         on,
         runResult(true, 0, {"1"}),
         now,
         false,
         Sup::noNewPosts,
         {},
         "",
         0,
         false,
         false,
         {},
         "",
         "",
         false},
        {"count from the record, ids from the result",
         on,
         runResult(true, 3, {"9", "10"}),
         now,
         true,
         std::nullopt,
         {"9", "10"},
         "monitor-notification:m1:1736935201",
         3,
         false,
         false,
         {},
         "",
         "",
         false},
        {"half a second before 1970",
         on,
         runResult(true, 1, {"1"}),
         beforeEpoch,
         true,
         std::nullopt,
         {"1"},
         "monitor-notification:m1:-1",
         1,
         false,
         false,
         {},
         "",
         "",
         false},
        {"failed without any error",
         on,
         runResult(false, 0, {}),
         now,
         false,
         Sup::noNewPosts,
         {},
         "",
         0,
         true,
         true,
         std::nullopt,
         "Quarry monitor run failed",
         "Roasters did not finish: Monitor run failed.",
         false},
        {"failed with the result's error",
         on,
         runResult(false, 0, {}, timeout, {quota}),
         now,
         false,
         Sup::noNewPosts,
         {},
         "",
         0,
         true,
         true,
         std::nullopt,
         "Quarry monitor run failed",
         "Roasters did not finish: search timed out",
         false},
        {"failed with the record's first error, quota",
         on,
         runResult(false, 0, {}, std::nullopt, {quota, timeout}),
         now,
         false,
         Sup::noNewPosts,
         {},
         "",
         0,
         true,
         true,
         std::nullopt,
         "Quarry paused \u2014 Grok credits",
         "Roasters could not run: Grok credits are used up.",
         true},
        {"quota wording without the code",
         on,
         runResult(false, 0, {}, envelope("X", "You have reached your usage limit")),
         now,
         false,
         Sup::noNewPosts,
         {},
         "",
         0,
         true,
         true,
         std::nullopt,
         "Quarry paused \u2014 Grok credits",
         "Roasters could not run: You have reached your usage limit",
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        auto lead = MonitorScheduler::notificationDecision(c.monitor, c.result, c.now);
        EXPECT_EQ(lead.shouldNotify, c.notify);
        EXPECT_EQ(lead.monitorId, "m1");
        EXPECT_EQ(lead.suppression, c.suppression);
        EXPECT_EQ(lead.postIds, c.postIds);
        if (c.notify) {
            // Compares the notice as a whole. Its last field is the instant itself with the half
            // second kept; the rounding applies to the id.
            EXPECT_EQ(lead.notification, (MonitorNotification{c.noticeId, "m1", "Roasters",
                                                              c.noticeCount, false, c.now}));
        } else {
            EXPECT_FALSE(lead.notification);
        }

        auto failure = MonitorScheduler::failureNotificationDecision(c.monitor, c.result, c.now);
        // Must stop on a mismatch, because the next line skips the row when there is no decision
        // and would hide the difference.
        ASSERT_EQ(failure.has_value(), c.hasFailure);
        if (!failure) continue;
        EXPECT_EQ(failure->shouldNotify, c.failureNotify);
        EXPECT_EQ(failure->suppression, c.failureSuppression);
        // Suppressed is not the same as absent: the decision exists and gives its reason, but
        // carries no notice.
        if (!c.failureNotify) {
            EXPECT_FALSE(failure->notification);
            continue;
        }
        ASSERT_TRUE(failure->notification);
        const auto& n = *failure->notification;
        // One id fits all rows that get here, since each failing row uses the same instant,
        // 1736935200.5 seconds, rounded to 1736935201. The row before 1970 is a success and has
        // left the loop body earlier.
        EXPECT_EQ(n.id, "monitor-failure:m1:1736935201");
        EXPECT_EQ(n.monitorId, "m1");
        EXPECT_EQ(n.monitorName, "Roasters");
        EXPECT_EQ(n.title, c.title);
        EXPECT_EQ(n.body, c.body);
        EXPECT_EQ(n.quotaBlocked, c.quotaBlocked);
        EXPECT_EQ(n.createdAt, c.now);
    }
}

// Whether a notice is due comes from the failures held by the health record, while the quota
// argument chooses the title and the quota flag. The table sets the two against each other in both
// directions: quota said with nothing recorded, and quota recorded but denied by the caller.
TEST(MonitorSchedulerNotifications, FleetNoticeFollowsTheHealthRecordsSpacing) {
    testing::TemporaryHome home;
    const Timestamp now = utc("2025-01-15T10:00:00Z");
    const auto file = home.root() / "Settings" / "grok-health.json";

    struct Case {
        const char* label;
        // Recorded in this order before the decision is asked for; an empty list leaves the health
        // record with nothing to report.
        std::vector<ErrorEnvelope> failures;
        bool quotaArgument;
        bool due;
        std::string title;
    };
    const std::vector<Case> cases = {
        {"nothing due, quota said", {}, true, false, ""},
        {"quota block due",
         {envelope("GROK_QUOTA_EXCEEDED", "used up")},
         true,
         true,
         "Quarry paused \u2014 Grok credits exhausted"},
        {"quota block due, but the caller says otherwise",
         {envelope("GROK_QUOTA_EXCEEDED", "used up")},
         false,
         true,
         "Quarry monitors paused"},
        {"sustained failure due",
         {envelope("E", "boom"), envelope("E", "boom"), envelope("E", "boom")},
         false,
         true,
         "Quarry monitors paused"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Clears what the previous row left on disk. The health record is tied to a file under
        // this home, and failures kept there would otherwise count toward the next row.
        std::filesystem::remove_all(home.root());
        // The clock is fixed to the same instant that is passed to the decision, so no time passes
        // between recording the failures and asking about them.
        GrokHealth health(file, GrokHealth::Environment{.clock = [now] { return now; }});
        for (const auto& failure : c.failures) health.recordFailure(failure);
        auto decision = MonitorScheduler::fleetFailureNotification(
            "Monitors paused until Grok is available.", c.quotaArgument, now, health);
        // A decision is expected in each row, also when nothing is due; it then carries the paused
        // reason and no notice.
        ASSERT_TRUE(decision);
        EXPECT_EQ(decision->shouldNotify, c.due);
        if (!c.due) {
            EXPECT_EQ(decision->suppression, MonitorNotificationSuppression::grokPaused);
            EXPECT_FALSE(decision->notification);
            continue;
        }
        EXPECT_FALSE(decision->suppression);
        ASSERT_TRUE(decision->notification);
        // The word "fleet" stands where a single monitor's id would be, and the notice itself has
        // no monitor id. The instant is a whole second here, so nothing is rounded.
        EXPECT_EQ(decision->notification->id, "monitor-failure:fleet:1736935200");
        EXPECT_FALSE(decision->notification->monitorId);
        EXPECT_EQ(decision->notification->monitorName, "All monitors");
        EXPECT_EQ(decision->notification->title, c.title);
        EXPECT_EQ(decision->notification->body, "Monitors paused until Grok is available.");
        // Follows the caller's argument even in the row where the recorded failure has the quota
        // code.
        EXPECT_EQ(decision->notification->quotaBlocked, c.quotaArgument);
    }
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry
