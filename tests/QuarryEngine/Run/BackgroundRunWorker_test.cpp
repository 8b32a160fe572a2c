/*
 * Exercises the worker that keeps one prefetch schedule per surface and starts those that are due.
 * Tests upsert schedules at a chosen time, then call fireDue with another time and a callback that
 * stands in for starting a job. Because the times are arguments, nothing waits on the clock. The
 * worker and the test share one store, which lets the test look at the saved state between steps
 * and even from inside the callback.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "QuarryEngine/Run/BackgroundRunWorker.h"
#include "tests/support/TemporaryHome.h"

namespace quarry {
namespace {
namespace QUARRY_UNIT {

Timestamp at(const char* text) {
    return *Timestamp::parseRFC3339(text);
}

// Daily at 07:00 UTC unless a test says otherwise; most cases below lean on that hour.
RunScheduleRequest request(const std::string& surface, std::int64_t hour = 7, bool enabled = true) {
    return RunScheduleRequest::make(SurfaceKey{surface}, RefreshDepth::quick,
                                    RunParams::searchParams({surface, 10}),
                                    RunScheduleCadence::daily, hour, 0, "UTC", enabled, false);
}

// Stands in for a real start. The job id is built from the schedule id so a test can match a fired
// job to its schedule.
JobSnapshot started(const RunSchedule& s) {
    return JobSnapshot{"job-" + s.id,
                       s.surface(),
                       JobPhase::queued,
                       std::nullopt,
                       std::nullopt,
                       std::nullopt,
                       {},
                       {},
                       0};
}

// Member order matters: the folder is created before the store that lives in it and, as members
// are destroyed in reverse, removed after it.
struct Fixture {
    testing::TemporaryHome home;
    std::shared_ptr<RunScheduleStore> store = std::make_shared<RunScheduleStore>(home.root());
    BackgroundRunWorker worker{store, std::nullopt};
};

TEST(BackgroundRunWorker, UpsertReplacesPerSurfaceAndLists) {
    Fixture f;
    EXPECT_EQ(f.worker.list().message, "0 scheduled prefetch surfaces");
    auto first = f.worker.upsert(request("search:a"), at("2026-06-01T06:00:00Z"));
    EXPECT_EQ(first.message, "Scheduled search:a at 07:00 UTC");
    EXPECT_EQ(first.schedules.at(0).reliability, RunScheduleReliability::appRunningOnly);
    EXPECT_EQ(f.worker.list().message, "1 scheduled prefetch surface");

    // Fire it, then schedule the same surface again: one schedule, fired state gone.
    f.worker.fireDue(at("2026-06-01T07:30:00Z"), started);
    ASSERT_TRUE(f.store->all().at(0).lastFiredAt);
    // Changes the hour too, so the checks below can tell a replaced schedule from one that was
    // merely kept.
    auto again = f.worker.upsert(request("search:a", 9), at("2026-06-01T08:00:00Z"));
    auto listed = f.worker.list();
    ASSERT_EQ(listed.schedules.size(), 1u);
    EXPECT_EQ(listed.schedules[0], again.schedules[0]);
    EXPECT_EQ(listed.schedules[0].lastFiredAt, std::nullopt);
    EXPECT_EQ(listed.schedules[0].request.hour, 9);

    f.worker.upsert(request("search:b"), at("2026-06-01T08:00:00Z"));
    EXPECT_EQ(f.worker.list().schedules.size(), 2u);
    EXPECT_EQ(f.worker.list().operation, "list");
}

TEST(BackgroundRunWorker, FireDueStartsOnlyDueSchedulesInOrder) {
    Fixture f;
    const Timestamp made = at("2026-06-01T06:00:00Z");
    // Added as b then a, both due at 07:00, so the order a, b expected below cannot come from
    // insertion.
    f.worker.upsert(request("search:b"), made);
    f.worker.upsert(request("search:a"), made);
    f.worker.upsert(request("search:off", 7, false), made);
    f.worker.upsert(request("search:later", 12), made);

    std::vector<std::string> calls;
    // One second before the hour nothing is due and the callback must not run.
    auto none = f.worker.fireDue(at("2026-06-01T06:59:59Z"), [&](const RunSchedule& s) {
        calls.push_back(s.id);
        return started(s);
    });
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(none.message, "Fired 0 scheduled prefetch runs");
    EXPECT_TRUE(none.schedules.empty());

    // More than two hours late: a missed hour is still made up, with one start per schedule. The
    // disabled schedule and the one for 12:00 stay out.
    const Timestamp fireAt = at("2026-06-01T09:15:00Z");
    auto result = f.worker.fireDue(fireAt, [&](const RunSchedule& s) {
        calls.push_back(s.id);
        EXPECT_EQ(s.lastFiredAt, std::nullopt) << "started with the schedule as stored";
        EXPECT_EQ(s.nextFireAt, at("2026-06-01T07:00:00Z"));
        // Marked after its own start only: the store still holds it unfired.
        for (const auto& stored : f.store->all())
            if (stored.id == s.id) {
                EXPECT_EQ(stored.lastFiredAt, std::nullopt);
            }
        return started(s);
    });
    EXPECT_EQ(calls, (std::vector<std::string>{"search:a", "search:b"}));
    EXPECT_EQ(result.message, "Fired 2 scheduled prefetch runs");
    ASSERT_EQ(result.schedules.size(), 2u);
    ASSERT_EQ(result.fired.size(), 2u);
    EXPECT_EQ(result.fired[0].jobId, "job-search:a");
    for (const auto& s : result.schedules) {
        // The next time comes from the scheduled hour, not from the late start: 07:00 the next
        // day, not 09:15.
        EXPECT_EQ(s.nextFireAt, at("2026-06-02T07:00:00Z"));
        EXPECT_EQ(s.lastFiredAt, fireAt);
        EXPECT_EQ(s.updatedAt, fireAt);
    }
    // The marks reached the file.
    RunScheduleStore reread(f.home.root());
    for (const auto& s : reread.all())
        if (s.id == "search:a" || s.id == "search:b") {
            EXPECT_EQ(s.lastFiredAt, fireAt);
        }

    calls.clear();
    // Exactly at its hour a schedule is due. The two fired earlier have moved on to the next day,
    // so they do not start again.
    auto exact = f.worker.fireDue(at("2026-06-01T12:00:00Z"), [&](const RunSchedule& s) {
        calls.push_back(s.id);
        return started(s);
    });
    EXPECT_EQ(calls, std::vector<std::string>{"search:later"});
    EXPECT_EQ(exact.message, "Fired 1 scheduled prefetch run");
}

// Four threads fire the same eight due schedules while adding and listing others. Without mutual
// exclusion between choosing a schedule and marking it, two threads could start the same one.
TEST(BackgroundRunWorker, ConcurrentCallersNeverFireTwice) {
    Fixture f;
    const Timestamp made = at("2026-06-01T06:00:00Z");
    for (int i = 0; i < 8; ++i) f.worker.upsert(request("search:s" + std::to_string(i)), made);
    std::atomic<int> starts{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            f.worker.fireDue(at("2026-06-01T08:00:00Z"), [&](const RunSchedule& s) {
                ++starts;
                return started(s);
            });
            // Hour 23 is not due at 08:00, so these additions cannot raise the start count,
            // whichever thread fires after them.
            f.worker.upsert(request("search:new" + std::to_string(t), 23), made);
            f.worker.list();
        });
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(starts.load(), 8);
    // The 8 original schedules plus 1 from each of 4 threads; a lost update would leave fewer.
    EXPECT_EQ(f.worker.list().schedules.size(), 12u);
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry
