// What `monitor get` says of a schedule is what the scheduler does with it: a clock time given
// on the command line is where `monitor schedule list` places the next run, and only --adaptive
// (with no clock time) makes a monitor adaptive.

#include <gtest/gtest.h>

#include <boost/json.hpp>

#include "QuarryCore/Time/ZoneCalendar.h"
#include "tests/cli/CLIProcess.h"
#include "tests/support/TemporaryHome.h"

namespace quarry::testing {
namespace {
namespace QUARRY_UNIT {

using Words = std::vector<std::string>;

// The value must be a JSON string holding an RFC 3339 time: as_string throws for any other kind,
// and the parse result is dereferenced at once.
Timestamp at(const boost::json::value& value) {
    return *Timestamp::parseRFC3339(std::string(value.as_string()));
}

// Each case compares three views of one monitor: the JSON that create prints, the schedule line of
// get, and nextFireAt from the schedule list.
TEST(MonitorScheduleShown, ACreatedScheduleFiresWhereItsShownTimeSays) {
    struct Case {
        const char* name;
        Words options;
        std::string shown;
        bool adaptive;
        // The zone and the local times of day the next run may fall at; none for adaptive.
        std::string zone;
        // Seconds since local midnight. A twice-daily case holds two, because the time of day the
        // test runs at decides which comes next: 08:15 is 29700 and 20:15 is 72900.
        std::vector<std::int64_t> secondsOfDay;
    };
    // The twice-daily row gives the evening hour, 20, yet expects the earlier time first: the two
    // runs lie twelve hours apart and are shown in clock order.
    const std::vector<Case> cases = {
        {"daily at an hour in its zone",
         {"--schedule", "daily", "--hour", "9", "--timezone", "Europe/Berlin"},
         "daily at 09:00 (Europe/Berlin)",
         false,
         "Europe/Berlin",
         {9 * 3600}},
        {"twice daily at an hour",
         {"--schedule", "twice_daily", "--hour", "20", "--minute", "15", "--timezone", "UTC"},
         "twice_daily at 08:15 and 20:15 (UTC)",
         false,
         "UTC",
         {8 * 3600 + 900, 20 * 3600 + 900}},
        {"daily without an hour is 09:00",
         {"--schedule", "daily", "--timezone", "America/New_York"},
         "daily at 09:00 (America/New_York)",
         false,
         "America/New_York",
         {9 * 3600}},
        {"adaptive only when asked for",
         {"--schedule", "every_6_hours", "--adaptive"},
         "every_6_hours, adaptive",
         true,
         "",
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new home for each case keeps the id monitor-designers the same and leaves one schedule
        // in the list, so index 0 below is this case's monitor.
        TemporaryHome home;
        const auto env = home.programEnvironment();
        Words create{"monitor", "create", "Designers", "designers", "--json"};
        create.insert(create.end(), c.options.begin(), c.options.end());
        const auto made = runQuarryctl(env, create);
        ASSERT_EQ(made.status, 0) << made.err;
        const auto monitor = boost::json::parse(made.out).at("monitor");
        EXPECT_EQ(monitor.at("schedule").at("adaptive").as_bool(), c.adaptive) << made.out;

        const auto got = runQuarryctl(env, {"monitor", "get", "monitor-designers"});
        ASSERT_EQ(got.status, 0) << got.err;
        // The newlines at both ends make this match the whole line, so a zone printed after
        // "adaptive" would fail the case.
        EXPECT_NE(got.out.find("\n  schedule: " + c.shown + "\n"), std::string::npos) << got.out;

        const auto listed = runQuarryctl(env, {"monitor", "schedule", "list", "--json"});
        ASSERT_EQ(listed.status, 0) << listed.err;
        const auto entry = boost::json::parse(listed.out).at("schedules").at(0);
        const Timestamp created = at(monitor.at("createdAt"));
        const Timestamp next = at(entry.at("nextFireAt"));
        EXPECT_GT(next, created);
        if (c.adaptive) {
            // With no clock time to aim for, the first run is exactly 21600 seconds after
            // creation. The zone and times of day are empty here, so the clock checks are skipped.
            EXPECT_EQ(next, created.addingSeconds(6 * 3600)) << listed.out;
            continue;
        }
        EXPECT_LE(next.secondsSince(created), 86400.0) << listed.out;
        // The comparison is made in local time because 09:00 in Berlin is 07:00 UTC in summer and
        // 08:00 UTC in winter.
        const auto local = ZoneCalendar::named(c.zone, std::nullopt).localTime(next);
        ASSERT_TRUE(local);
        EXPECT_NE(std::find(c.secondsOfDay.begin(), c.secondsOfDay.end(), local->secondOfDay),
                  c.secondsOfDay.end())
            << listed.out;
    }
}

TEST(MonitorScheduleShown, AdaptiveWithAClockTimeOrNoScheduleIsAUsageError) {
    TemporaryHome home;
    const auto env = home.programEnvironment();
    // An hour, a minute alone and a missing --schedule are each refused. The home is shared, so
    // the single get after the loop covers all three attempts.
    for (const Words& options : std::vector<Words>{{"--schedule", "daily", "--hour", "9"},
                                                   {"--schedule", "every_3_hours", "--minute", "5"},
                                                   {}}) {
        Words create{"monitor", "create", "Designers", "designers", "--adaptive"};
        create.insert(create.end(), options.begin(), options.end());
        const auto run = runQuarryctl(env, create);
        EXPECT_EQ(run.status, 2) << run.err;
        EXPECT_NE(run.err.find("--adaptive"), std::string::npos) << run.err;
    }
    // Status 1 is the answer for a monitor that does not exist, as distinct from the 2 of a usage
    // error.
    EXPECT_EQ(runQuarryctl(env, {"monitor", "get", "monitor-designers"}).status, 1)
        << "nothing was made";
}

// Each schedule option of an update changes the stored schedule, alone or together; none is
// dropped, and --adaptive never silently replaces a clock time.
TEST(MonitorScheduleShown, AnUpdateChangesTheScheduleByEachOptionItGives) {
    TemporaryHome home;
    const auto env = home.programEnvironment();
    // One monitor goes through all the steps, so each starts from the schedule the one before it
    // left, and reordering them changes what they should show.
    ASSERT_EQ(runQuarryctl(env, {"monitor", "create", "Designers", "designers", "--schedule",
                                 "daily", "--hour", "9", "--timezone", "Europe/Berlin"})
                  .status,
              0);
    struct Step {
        Words options;
        int status;
        std::string shown;
    };
    // A lone option keeps the rest: hour 10 keeps the zone, minute 45 keeps the hour, and UTC
    // keeps 10:45 as a clock time without converting it. A new --schedule starts the clock afresh:
    // twice_daily at hour 7 shows 07:00 and 19:00, without the 45, and the last daily shows 09:00,
    // not the 8 given before it. That 8 only ends adaptive mode, as every_6_hours shows no clock
    // time. UTC lasts through all of this.
    const std::vector<Step> steps = {
        {{"--hour", "10"}, 0, "daily at 10:00 (Europe/Berlin)"},
        {{"--minute", "45"}, 0, "daily at 10:45 (Europe/Berlin)"},
        {{"--timezone", "UTC"}, 0, "daily at 10:45 (UTC)"},
        {{"--adaptive"}, 2, "daily at 10:45 (UTC)"},
        {{"--schedule", "twice_daily", "--hour", "7"}, 0, "twice_daily at 07:00 and 19:00 (UTC)"},
        {{"--schedule", "every_6_hours", "--adaptive"}, 0, "every_6_hours, adaptive"},
        {{"--hour", "8"}, 0, "every_6_hours (UTC)"},
        {{"--schedule", "daily"}, 0, "daily at 09:00 (UTC)"},
    };
    for (const Step& step : steps) {
        Words update{"monitor", "update", "monitor-designers"};
        update.insert(update.end(), step.options.begin(), step.options.end());
        SCOPED_TRACE(update.back());
        const auto run = runQuarryctl(env, update);
        EXPECT_EQ(run.status, step.status) << run.err;
        // This is read after a refused update too, which shows that status 2 left the stored
        // schedule as it was.
        const auto got = runQuarryctl(env, {"monitor", "get", "monitor-designers"});
        EXPECT_NE(got.out.find("\n  schedule: " + step.shown + "\n"), std::string::npos) << got.out;
    }
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry::testing
