/*
 * Pins how a daily schedule becomes concrete fire times, and how its records are built, stored and
 * reported. Times are written as RFC 3339 text and go through at(), while request() supplies an
 * enabled quick search for "rust" whose hour, minute and zone the cases vary. The first test feeds
 * such requests straight to nextFireDate; the second follows one schedule from make() through
 * isDue() to fired(); the last checks the messages that wrap schedules and jobs. Expected times
 * are in UTC, so no result depends on the zone of the machine running the tests.
 */
#include <gtest/gtest.h>

#include "QuarryCore/JSON/CoreJSON.h"
#include "QuarryCore/Run/RunSchedule.h"
#include "QuarryCore/Run/RunScheduleResult.h"
#include "tests/support/RoundTrip.h"

namespace quarry {
namespace {
namespace QUARRY_UNIT {

// The parse result is dereferenced unchecked, so each literal passed in must be valid RFC 3339
// text.
Timestamp at(const char* text) {
    return *Timestamp::parseRFC3339(text);
}

// Fills the aggregate directly instead of calling RunScheduleRequest::make, so hour and minute are
// not clamped. The hour 24 row and the stored-request check below rely on that.
RunScheduleRequest request(std::int64_t hour, std::int64_t minute, std::string zone,
                           SurfaceKey surface = SurfaceKey{"search:rust"}) {
    return RunScheduleRequest{std::move(surface),
                              RefreshDepth::quick,
                              RunParams::searchParams({"rust", 10}),
                              RunScheduleCadence::daily,
                              hour,
                              minute,
                              std::move(zone),
                              true,
                              false};
}

// The wall-clock time is resolved in the schedule's zone for each calendar day, not by adding 24
// hours. Berlin 09:00 on 28 March is 08:00Z at UTC+1 and on 29 March 07:00Z at UTC+2, so the fires
// are 23 hours apart.
TEST(RunSchedule, NextFireDateAcrossZonesAndDaylightSaving) {
    struct Row {
        const char* label;
        // Stands in for the machine's zone. It matters only when scheduleZone is empty or unknown,
        // as the Mars/Olympus row shows.
        const char* localZone;
        const char* scheduleZone;
        std::int64_t hour, minute;
        // An exclusive lower bound: a fire time equal to it has passed, so the result is the next
        // day's.
        const char* after;
        const char* expected;
    };
    // A skipped time is read with the offset from before the gap: Berlin 02:30 at UTC+1 is 01:30Z,
    // which clocks there show as 03:30. A repeated time takes the earlier instant: Berlin 02:30 on
    // 25 October is 00:30Z at UTC+2, not 01:30Z at UTC+1. The day is also counted in the
    // schedule's zone: 23:30Z on 1 June is already 08:30 on 2 June in Tokyo, so the next 08:00
    // there is 23:00Z on 2 June.
    const std::vector<Row> rows{
        {"Berlin, spring: 23 hours later", "UTC", "Europe/Berlin", 9, 0, "2026-03-28T08:00:00Z",
         "2026-03-29T07:00:00Z"},
        {"Berlin, autumn: 25 hours later", "UTC", "Europe/Berlin", 9, 0, "2026-10-24T07:00:00Z",
         "2026-10-25T08:00:00Z"},
        {"Berlin, skipped 02:30 moves on by the gap", "UTC", "Europe/Berlin", 2, 30,
         "2026-03-29T00:00:00Z", "2026-03-29T01:30:00Z"},
        {"Berlin, repeated 02:30 takes the first", "UTC", "Europe/Berlin", 2, 30,
         "2026-10-24T23:00:00Z", "2026-10-25T00:30:00Z"},
        {"New York, spring", "UTC", "America/New_York", 9, 0, "2026-03-07T14:00:00Z",
         "2026-03-08T13:00:00Z"},
        {"New York, autumn", "UTC", "America/New_York", 9, 0, "2026-10-31T13:00:00Z",
         "2026-11-01T14:00:00Z"},
        {"New York, skipped 02:30", "UTC", "America/New_York", 2, 30, "2026-03-08T06:00:00Z",
         "2026-03-08T07:30:00Z"},
        {"New York, repeated 01:30", "UTC", "America/New_York", 1, 30, "2026-11-01T04:00:00Z",
         "2026-11-01T05:30:00Z"},
        {"exactly at the fire time: next day", "UTC", "Europe/Berlin", 9, 0, "2026-06-01T07:00:00Z",
         "2026-06-02T07:00:00Z"},
        {"a second before: the same day", "UTC", "Europe/Berlin", 9, 0, "2026-06-01T06:59:59Z",
         "2026-06-01T07:00:00Z"},
        {"fired late: back to the daily time", "UTC", "UTC", 7, 0, "2026-06-01T09:15:00Z",
         "2026-06-02T07:00:00Z"},
        {"Tokyo schedule on a New York machine", "America/New_York", "Asia/Tokyo", 9, 0,
         "2026-06-01T00:00:00Z", "2026-06-02T00:00:00Z"},
        {"Tokyo day already begun in UTC terms", "Europe/Berlin", "Asia/Tokyo", 8, 0,
         "2026-06-01T23:30:00Z", "2026-06-02T23:00:00Z"},
        {"Berlin schedule on a New York machine in spring", "America/New_York", "Europe/Berlin", 9,
         0, "2026-03-28T08:00:00Z", "2026-03-29T07:00:00Z"},
        {"unknown zone: the machine's", "America/New_York", "Mars/Olympus", 9, 0,
         "2026-03-07T14:00:00Z", "2026-03-08T13:00:00Z"},
        {"the machine's zone written with a colon", ":Asia/Tokyo", "", 9, 0, "2026-06-01T00:00:00Z",
         "2026-06-02T00:00:00Z"},
        {"empty zone: the machine's", "Europe/Berlin", "", 9, 0, "2026-10-24T07:00:00Z",
         "2026-10-25T08:00:00Z"},
        {"hour 24 from a file carries into the next day", "UTC", "UTC", 24, 0,
         "2026-06-01T12:00:00Z", "2026-06-02T00:00:00Z"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(RunSchedule::nextFireDate(request(row.hour, row.minute, row.scheduleZone),
                                            at(row.after), std::string(row.localZone)),
                  at(row.expected))
            << row.label;
    }
}

// Hour and minute are clamped separately, with no carry: 24:75 becomes 23:59, not a time on the
// next day.
TEST(RunSchedule, ClampingMakeFireAndDue) {
    auto r = RunScheduleRequest::make(SurfaceKey::home(), RefreshDepth::deep, RunParams::empty(),
                                      RunScheduleCadence::daily, 24, 75, "UTC", true, true);
    EXPECT_EQ(r.hour, 23);
    EXPECT_EQ(r.minute, 59);
    EXPECT_EQ(RunScheduleRequest::make(SurfaceKey::home(), RefreshDepth::deep, RunParams::empty(),
                                       RunScheduleCadence::daily, -1, -5, "UTC", true, true)
                  .hour,
              0);
    // Decoding does not clamp as make() does. A stored hour of 24 survives, and nextFireDate then
    // has to cope with it.
    auto stored = CoreJSON::toValue(request(7, 0, "UTC"));
    stored.as_object()["hour"] = 24;
    EXPECT_EQ(CoreJSON::fromValue<RunScheduleRequest>(stored).hour, 24);
    // Cadence is a closed set of names, so an unknown one fails the decode instead of falling back
    // to daily.
    stored.as_object()["cadence"] = "weekly";
    EXPECT_THROW(CoreJSON::fromValue<RunScheduleRequest>(stored), json::DecodeError);

    // One hour before the 07:00 fire, so the first fire still falls on the same day.
    const Timestamp now = at("2026-06-01T06:00:00Z");
    // With no id passed, the home surface gives the id "home"; an explicit id such as "mine" below
    // is used as it stands.
    RunSchedule home =
        RunSchedule::make(request(7, 0, "UTC", SurfaceKey::home()), now, std::nullopt,
                          RunScheduleReliability::appRunningOnly, std::nullopt);
    EXPECT_EQ(home.id, "home");
    EXPECT_EQ(home.nextFireAt, at("2026-06-01T07:00:00Z"));
    EXPECT_EQ(home.updatedAt, now);
    EXPECT_EQ(home.lastFiredAt, std::nullopt);
    RunSchedule named = RunSchedule::make(request(7, 0, "UTC"), now, std::string("mine"),
                                          RunScheduleReliability::loginItemRequired, std::nullopt);
    EXPECT_EQ(named.id, "mine");
    // The note does not vary between these two reliability values.
    EXPECT_EQ(named.reliabilityNote, home.reliabilityNote);
    EXPECT_EQ(
        home.reliabilityNote,
        "Fires while Quarry is running; install the login-item helper for prefetch while quit.");
    // An unset lastFiredAt is left out of the JSON rather than written as null, which is why six
    // keys remain.
    EXPECT_EQ(testing::topLevelKeys(home).size(), 6u) << "no lastFiredAt before the first fire";

    EXPECT_FALSE(home.isDue(at("2026-06-01T06:59:59Z")));
    // Due includes the exact fire time, whereas nextFireDate excludes it. Firing at that very
    // instant therefore moves on to the next day instead of repeating.
    EXPECT_TRUE(home.isDue(home.nextFireAt));
    // Disabling wins over the clock: even years past nextFireAt the schedule is not due.
    RunSchedule off = home;
    off.request.enabled = false;
    EXPECT_FALSE(off.isDue(at("2030-01-01T00:00:00Z")));

    // A late fire does not shift the schedule. Fired at 09:15 instead of 07:00, it returns to
    // 07:00 the next day, while lastFiredAt and updatedAt take the actual time.
    RunSchedule fired = home.fired(at("2026-06-01T09:15:00Z"), std::nullopt);
    EXPECT_EQ(fired.nextFireAt, at("2026-06-02T07:00:00Z"));
    EXPECT_EQ(fired.lastFiredAt, at("2026-06-01T09:15:00Z"));
    EXPECT_EQ(fired.updatedAt, at("2026-06-01T09:15:00Z"));
    EXPECT_EQ(fired.id, home.id);
    // With lastFiredAt now set, the key that was absent from home can be checked too.
    testing::expectWritesEveryKey(fired, "fired schedule");
    testing::expectRoundTrip(fired, "fired schedule");
    auto v = CoreJSON::toValue(fired);
    v.as_object()["reliability"] = "always";
    EXPECT_THROW(CoreJSON::fromValue<RunSchedule>(v), json::DecodeError);
}

// The message shows the requested wall-clock time and zone, not the UTC fire time, and pads both
// numbers to two digits: 7 and 5 give 07:05.
TEST(RunScheduleResult, Messages) {
    const Timestamp now = at("2026-06-01T06:00:00Z");
    auto early = RunSchedule::make(request(7, 5, "Europe/Berlin"), now, std::nullopt,
                                   RunScheduleReliability::appRunningOnly, std::nullopt);
    EXPECT_EQ(RunScheduleResult::upserted(early).message,
              "Scheduled search:rust at 07:05 Europe/Berlin");
    auto noon = RunSchedule::make(request(12, 30, "UTC"), now, std::nullopt,
                                  RunScheduleReliability::appRunningOnly, std::nullopt);
    auto up = RunScheduleResult::upserted(noon);
    EXPECT_EQ(up.message, "Scheduled search:rust at 12:30 UTC");
    EXPECT_EQ(up.operation, "upsert");
    EXPECT_TRUE(up.success);
    // Only a count of one takes the singular; zero is plural.
    EXPECT_EQ(RunScheduleResult::listed({}).message, "0 scheduled prefetch surfaces");
    EXPECT_EQ(RunScheduleResult::listed({noon}).message, "1 scheduled prefetch surface");
    EXPECT_EQ(RunScheduleResult::listed({noon, early}).message, "2 scheduled prefetch surfaces");
    EXPECT_EQ(RunScheduleResult::firedDue({}, {}).message, "Fired 0 scheduled prefetch runs");
    JobSnapshot s{
        "J", noon.surface(), JobPhase::queued, std::nullopt, std::nullopt, std::nullopt, {}, {}, 0};
    auto one = RunScheduleResult::firedDue({noon}, {s});
    EXPECT_EQ(one.message, "Fired 1 scheduled prefetch run");
    EXPECT_EQ(one.operation, "fireDue");
    testing::expectRoundTrip(one, "fireDue result");
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry
