/*
 * Checks the harvest report and the clean-up of old judge sessions against real files in a
 * temporary home. Tests of the report save monitors and runs in a LeadStore, write audit files
 * with chosen modification times, and pass their own clock to HarvestStatsReporter::report, which
 * joins both sources into totals, per-monitor rows and daily projections. The fixture's day start
 * anchors those times, so the expected numbers follow from offsets to it. The clean-up is tried
 * through the report, directly, and in a child process whose log is read afterwards.
 */
#include <gtest/gtest.h>

#include "QuarryCore/Monitor/RetrievalClusterPlanner.h"
#include "QuarryCore/Time/LocalCalendar.h"
#include "QuarryEngine/Grok/GrokHealth.h"
#include "QuarryEngine/Harvest/HarvestStatsReporter.h"
#include "QuarryEngine/Harvest/StaleJudgeSessionGC.h"
#include "QuarryEngine/Platform/Files.h"
#include "QuarryEngine/Platform/QYLog.h"
#include "QuarryEngine/Platform/QuarryPaths.h"
#include "QuarryEngine/Platform/Subprocess.h"
#include "QuarryEngine/Store/LeadStore.h"
#include "tests/QuarryEngine/Store/StoreTestSupport.h"
#include "tests/support/HelperProcess.h"
#include "tests/support/TemporaryHome.h"

// Runs the clean-up in a child process and hands the number of removed files back as the exit
// code, which the parent compares with 2. The count arrives intact only while it fits an exit
// code, on POSIX at most 255.
QY_TEST_HELPER(harvestSessionGC) {
    // A program of its own: its environment is the one it was started with.
    const auto environment = quarry::QuarryEnvironment::fromProcess();
    auto removed = quarry::StaleJudgeSessionGC::run(quarry::QuarryPaths::grokSessions(environment),
                                                    quarry::Timestamp::now());
    // Draining before the process ends gives pending log lines time to reach quarry.log, which the
    // parent reads next.
    quarry::QYLog::shared().drain(std::chrono::seconds(5));
    return static_cast<int>(removed);
}

namespace quarry {
namespace {
namespace QUARRY_UNIT {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Puts the same text in find and operators, so two monitors built with equal text overlap fully
// (jaccard 1.0) and share a cluster. With live false a monitor keeps its row in the report, but
// its cluster reads "solo".
Monitor monitor(const std::string& id, const std::string& find, bool live = true) {
    Monitor m = testing::makeMonitor(id, "Monitor " + id);
    m.find = find;
    m.operators = find;
    m.live = live;
    return m;
}

// The values are positional, so a change in the order of HarvestRunReceipt's fields must be
// repeated here. The calls argument fills two neighbouring fields, which keeps them equal in these
// tests.
HarvestRunReceipt receipt(bool hwmHeld, std::int64_t calls, std::int64_t strong,
                          std::int64_t harvest) {
    return HarvestRunReceipt{hwmHeld, 1, 0, 0,   calls, calls, strong,
                             harvest, 0, 0, "c", true,  false};
}

// Without finishedAt the report places the run by its start; the status is succeeded even then.
// Without a receipt the run still counts as a run but adds nothing to the calls, strong or harvest
// numbers.
MonitorRun run(const std::string& id, const std::string& monitorId, Timestamp startedAt,
               std::optional<Timestamp> finishedAt,
               std::optional<HarvestRunReceipt> harvest = std::nullopt) {
    return MonitorRun{id,  monitorId, startedAt, finishedAt, MonitorRunStatus::succeeded,
                      "q", {},        {},        0,          0,
                      0,   {},        harvest};
}

// The content must be written first: writing sets the modification time to the present, which
// would undo a time set earlier.
void writeAt(const fs::path& path, const std::string& text, Timestamp modified) {
    testing::writeBytes(path, text);
    // The file clock may count from another epoch than the system clock, so the time is built as a
    // system time and then converted.
    auto system = std::chrono::sys_time<std::chrono::microseconds>(
        std::chrono::microseconds(modified.microsecondsSince1970()));
    fs::last_write_time(path, std::chrono::file_clock::from_sys(system));
}

// The days are UTC's, for the report and the Grok counters alike.
struct Fixture {
    // Members are destroyed in reverse order, so home, declared first, outlives the store and the
    // health object that keep their files in it.
    testing::TemporaryHome home;
    QuarryEnvironment environment = home.environment().with("TZ", "UTC");
    std::unique_ptr<LeadStore> store;
    std::unique_ptr<GrokHealth> health;
    Timestamp dayStart;

    Fixture() {
        store = std::make_unique<LeadStore>(home.root(), LeadStore::PreRewriteHook{}, [] {});
        GrokHealth::Environment world;
        world.calendar = LocalCalendar::of(environment);
        health = std::make_unique<GrokHealth>(home.root() / "Settings" / "grok-health.json",
                                              std::move(world));
        // Taken from the real clock, because recordCall is given no time and its turns must fall
        // on the day the report asks for. Other times are offsets from this midnight, so the
        // results don't depend on the hour at which the tests run.
        dayStart = LocalCalendar::of(environment).startOfDay(Timestamp::now());
    }
    fs::path audits() const { return home.root() / "Logs" / "runs"; }
};

// The clock stands six hours into the day. The default period runs from midnight, included, to one
// second past the clock, excluded: a3, finished exactly at midnight, counts, and a2, finished at
// now + 1s, does not.
TEST(HarvestStatsReporter, CountsStoreRunsAuditOnlyRunsAndTodaysTurns) {
    Fixture f;
    const Timestamp now = f.dayStart + 6h;
    const Timestamp end = now + 1s;
    for (const auto& m :
         {monitor("a", "coffee roaster beans"), monitor("b", "coffee roaster beans"),
          monitor("c", "dentist clinic software", false), monitor("d", "yoga studio booking")})
        ASSERT_TRUE(f.store->saveMonitor(m).success);
    // The calls that count come from a1, a3 and c1: 3 + 1 + 5 = 9. b1 has no receipt and adds a
    // run without calls, and b2 belongs to the day before.
    const MonitorRun runs[] = {
        run("a1", "a", f.dayStart + 50min, f.dayStart + 1h, receipt(true, 3, 2, 10)),
        run("a2", "a", f.dayStart + 5h, end, receipt(false, 7, 7, 7)), // ends at the period end
        run("a3", "a", f.dayStart - 1min, f.dayStart, receipt(false, 1, 0, 4)),
        run("b1", "b", f.dayStart + 2h, std::nullopt), // placed by its start
        run("b2", "b", f.dayStart - 25h, f.dayStart - 24h, receipt(true, 9, 9, 9)),
        run("c1", "c", f.dayStart + 3h, f.dayStart + 3h + 1min, receipt(false, 5, 1, 6)),
    };
    for (const auto& r : runs) ASSERT_TRUE(f.store->saveRun(r).success) << r.id;

    const Timestamp inside = f.dayStart + 3h;
    // An audit-only run has no receipt, so its numbers are counted from its decisions. These six
    // entries give b one strong and a harvest of 5; the entries without a usable judgment don't
    // void the rest.
    writeAt(f.audits() / "b-1.json",
            R"({"monitorId":"b","decisions":[{"judgment":"strong"},{"judgment":"weak"},
               {"judgment":"noise"},{"judgment":"unverifiable"},{},{"judgment":5}]})",
            inside);
    // An empty harvest object counts as no receipt, so this audit adds a run to a. The next audit
    // has a harvest with content and is left out.
    writeAt(f.audits() / "a-empty-harvest.json", R"({"monitorId":"a","harvest":{},"decisions":[]})",
            inside);
    writeAt(f.audits() / "a-receipt.json",
            R"({"monitorId":"a","harvest":{"hwmHeld":true},"decisions":[{"judgment":"strong"}]})",
            inside);
    // The extension is matched by case, so .JSON is not read as an audit.
    writeAt(f.audits() / "a-upper.JSON", R"({"monitorId":"a","decisions":[]})", inside);
    // The store has no monitor called ghost: the run counts in totalRuns but gets no row in
    // perMonitor.
    writeAt(f.audits() / "ghost.json", R"({"monitorId":"ghost","decisions":[]})", inside);
    // Audits are placed by modification time. A second before midnight falls outside, and so does
    // a time equal to the period's end.
    writeAt(f.audits() / "a-yesterday.json", R"({"monitorId":"a"})", f.dayStart - 1s);
    writeAt(f.audits() / "a-at-end.json", R"({"monitorId":"a"})", end);
    // Unparsable text, a top-level array and a monitorId that is not a string are each passed
    // over, and the report still succeeds.
    writeAt(f.audits() / "broken.json", "{not json", inside);
    writeAt(f.audits() / "array.json", "[]", inside);
    writeAt(f.audits() / "numeric-id.json", R"({"monitorId":5})", inside);
    // One decision that is not an object voids the whole list: d gets its run, but 0 strong and 0
    // harvest, although the first entry is a well-formed strong.
    writeAt(f.audits() / "d-mixed.json",
            R"({"monitorId":"d","decisions":[{"judgment":"strong"},"strong"]})", inside);

    const fs::path sessions = f.home.root() / "GrokSessions";
    // Age is measured from the clock given to the report, so 25 hours is stale and 23 hours is
    // not.
    writeAt(sessions / "acp-monitor-relevance-1.json", "{}", now - 25h);
    writeAt(sessions / "acp-monitor-relevance-young.json", "{}", now - 23h);
    testing::writeBytes(sessions / "monitor-relevance-2.JSON", "{}");
    testing::writeBytes(sessions / "monitor-search.json", "{}");
    testing::writeBytes(sessions / "nested" / "monitor-relevance-3.json", "{}");

    f.health->recordCall(GrokCallKind::search, 100, 3);

    auto report = HarvestStatsReporter::report(*f.store, *f.health, f.environment, now,
                                               std::nullopt, std::nullopt, true);
    EXPECT_EQ(report.generatedAt, now);
    EXPECT_EQ(report.dayStart, f.dayStart);
    // Store: a1, a3, b1, c1; audits: b-1, a-empty-harvest, ghost, d-mixed.
    EXPECT_EQ(report.totalRuns, 8);
    EXPECT_EQ(report.hwmHeldRuns, 1);
    // The rate is taken over all counted runs, including those without a receipt: 1 held run out
    // of 8.
    EXPECT_DOUBLE_EQ(report.hwmHoldRate, 1.0 / 8);
    EXPECT_EQ(report.totalSearchCallsExecuted, 9);
    EXPECT_EQ(report.totalAgentTurns, 3);
    // Six of 24 hours have passed, so totals are multiplied by 4: 9 calls become 36 and 3 turns
    // become 12.
    EXPECT_EQ(report.projectedDailySearchCalls, 36) << "a quarter of the day has passed";
    EXPECT_EQ(report.projectedDailyAgentTurns, 12);

    // Asking the planner for the ids keeps the expected rows free of the ids' format.
    const std::string ab =
        RetrievalClusterPlanner::clusters(
            {monitor("a", "coffee roaster beans"), monitor("b", "coffee roaster beans")}, 0.7)
            .front()
            .id;
    const auto dCluster =
        RetrievalClusterPlanner::clusters({monitor("d", "yoga studio booking")}, 0.7).front().id;
    // Rows with more calls per run come first: c has 5 calls in 1 run, a has 4 in 3 runs. The 3
    // runs of a are a1, a3 and the audit with the empty harvest; its strong and harvest numbers
    // come from the receipts alone, 2 + 0 and 10 + 4.
    EXPECT_EQ(report.perMonitor, (std::vector<HarvestMonitorStats>{
                                     {"c", "Monitor c", 1, 0, 5, 5.0, 1, 6, "solo"},
                                     {"a", "Monitor a", 3, 1, 4, 4.0 / 3, 2, 14, ab},
                                     {"b", "Monitor b", 2, 0, 0, 0.0, 1, 5, ab},
                                     {"d", "Monitor d", 1, 0, 0, 0.0, 0, 0, dCluster},
                                 }));
    // One cluster holds a and b, the other d; c is not live and is not counted. The single overlap
    // is the pair of a and b.
    EXPECT_EQ(report.clusterCount, 2);
    ASSERT_EQ(report.operatorOverlap.size(), 1u);
    EXPECT_EQ(report.operatorOverlap[0].jaccard, 1.0);

    EXPECT_EQ(report.staleJudgeSessionsRemoved, 1);
    EXPECT_FALSE(fs::exists(sessions / "acp-monitor-relevance-1.json"));
    EXPECT_TRUE(fs::exists(sessions / "acp-monitor-relevance-young.json"))
        << "a session of the last 24 hours may be in use";
    EXPECT_TRUE(fs::exists(sessions / "monitor-relevance-2.JSON"));
    EXPECT_TRUE(fs::exists(sessions / "monitor-search.json"));
    EXPECT_TRUE(fs::exists(sessions / "nested" / "monitor-relevance-3.json"));

    // A given period: its start is reported; its search calls are not projected.
    auto yesterday = HarvestStatsReporter::report(*f.store, *f.health, f.environment, now,
                                                  f.dayStart - 86400s, f.dayStart, false);
    // b2 finished exactly at this period's start and counts with its 9 calls. a3 finished at the
    // period's end and stays out, so neighbouring periods don't count a run twice.
    EXPECT_EQ(yesterday.dayStart, f.dayStart - 86400s);
    EXPECT_EQ(yesterday.totalRuns, 2) << "b2 and the audit modified a second before today";
    EXPECT_EQ(yesterday.totalSearchCallsExecuted, 9);
    EXPECT_EQ(yesterday.projectedDailySearchCalls, 9) << "a past day is its own total";
    EXPECT_EQ(yesterday.projectedDailyAgentTurns, 12) << "the turns are today's";
    EXPECT_EQ(yesterday.staleJudgeSessionsRemoved, 0);
}

// Covers the two places where a division could go wrong: a rate over no runs, and a projection
// when almost none of the day has passed.
TEST(HarvestStatsReporter, EmptyStoresAndTheFirstSecondOfTheDay) {
    Fixture f;
    auto empty = HarvestStatsReporter::report(*f.store, *f.health, f.environment, f.dayStart + 2h,
                                              std::nullopt, std::nullopt, true);
    EXPECT_EQ(empty.totalRuns, 0);
    // With no runs the rate is 0 rather than the result of 0 / 0.
    EXPECT_EQ(empty.hwmHoldRate, 0);
    EXPECT_TRUE(empty.perMonitor.empty());
    EXPECT_TRUE(empty.operatorOverlap.empty());
    EXPECT_EQ(empty.clusterCount, 0);
    EXPECT_EQ(empty.staleJudgeSessionsRemoved, 0) << "no session folder";

    // The audit has no decisions key at all and still counts as a run.
    writeAt(f.audits() / "ghost.json", R"({"monitorId":"ghost"})", f.dayStart + 1h);
    EXPECT_EQ(HarvestStatsReporter::report(*f.store, *f.health, f.environment, f.dayStart + 2h,
                                           std::nullopt, std::nullopt, false)
                  .totalRuns,
              1)
        << "audit-only runs count without monitors";

    ASSERT_TRUE(f.store->saveMonitor(monitor("a", "coffee")).success);
    ASSERT_TRUE(
        f.store->saveRun(run("a1", "a", f.dayStart, f.dayStart + 200ms, receipt(false, 2, 0, 0)))
            .success);
    auto early = HarvestStatsReporter::report(
        *f.store, *f.health, f.environment, f.dayStart + 500ms, std::nullopt, std::nullopt, false);
    EXPECT_EQ(early.totalSearchCallsExecuted, 2);
    // The elapsed time is taken as at least one second. At 500ms the 2 calls are scaled by 86400 /
    // 1; dividing by half a second would give twice as much.
    EXPECT_EQ(early.projectedDailySearchCalls, 2 * 86400);
}

// Runs in a child process started with the temporary home's environment, so that both the session
// folder and the log are found under that home.
TEST(StaleJudgeSessionGC, RemovesJudgeSessionFilesAndLogsEach) {
    testing::TemporaryHome home;
    const fs::path sessions = home.root() / "GrokSessions";
    const Timestamp old = Timestamp::now() - 48h;
    writeAt(sessions / "s-monitor-relevance-a.json", "{}", old);
    writeAt(sessions / "monitor-relevance.json", "{}", old);
    writeAt(sessions / "Monitor-Relevance-b.json", "{}", old);
    writeAt(sessions / "monitor-relevance-c.json.bak", "{}", old);
    testing::writeBytes(sessions / "monitor-relevance-fresh.json", "{}");
    // A directory with a matching name and an old time must survive. Its time is copied from an
    // old file, which has to happen before the clean-up deletes that file.
    fs::create_directories(sessions / "dir-monitor-relevance.json");
    fs::last_write_time(sessions / "dir-monitor-relevance.json",
                        fs::last_write_time(sessions / "monitor-relevance.json"));
    auto result = Subprocess::run(
        testing::helper("harvestSessionGC", {}, home.programEnvironment()), {.timeout = 30s});
    ASSERT_TRUE(result.exit.exitCode) << result.standardError;
    // Of the six entries two go: a name must contain monitor-relevance in lower case, end in
    // .json, and belong to an old regular file.
    EXPECT_EQ(*result.exit.exitCode, 2);
    EXPECT_FALSE(fs::exists(sessions / "s-monitor-relevance-a.json"));
    EXPECT_FALSE(fs::exists(sessions / "monitor-relevance.json"));
    EXPECT_TRUE(fs::exists(sessions / "Monitor-Relevance-b.json")) << "case-sensitive";
    EXPECT_TRUE(fs::exists(sessions / "monitor-relevance-c.json.bak"));
    EXPECT_TRUE(fs::is_directory(sessions / "dir-monitor-relevance.json"));
    EXPECT_TRUE(fs::exists(sessions / "monitor-relevance-fresh.json")) << "not stale yet";

    auto log = Files::read(home.root() / "Logs" / "quarry.log").bytes;
    // The log names the file without its extension. The closing newline in the searched text makes
    // sure that the name ends there.
    EXPECT_NE(log.find(" [harvest] gc stale judge session file s-monitor-relevance-a\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find(" [harvest] gc stale judge session file monitor-relevance\n"),
              std::string::npos)
        << log;

    // A folder that does not exist gives 0 rather than an error.
    EXPECT_EQ(StaleJudgeSessionGC::run(home.root() / "missing", Timestamp::now()), 0);
}

// Only a file more than a day older than the clock goes; the clock is the caller's.
TEST(StaleJudgeSessionGC, KeepsSessionsOfTheLastDay) {
    testing::TemporaryHome home;
    const fs::path sessions = home.root() / "GrokSessions";
    // The clock is set three days ahead of the real one. Measured by the real clock, even the
    // oldest file here would lie in the future and nothing would be removed, so the result shows
    // that the argument decides.
    const Timestamp now = Timestamp::now() + 72h;
    const struct {
        const char* name;
        Timestamp modified;
        bool removed;
    } cases[] = {
        {"a-monitor-relevance.json", now - 24h - 1s, true},
        {"b-monitor-relevance.json", now - 24h, false},
        {"c-monitor-relevance.json", now - 1h, false},
        {"d-monitor-relevance.json", now + 1h, false},
    };
    for (const auto& c : cases) writeAt(sessions / c.name, "{}", c.modified);
    // The limit is strict: 24 hours and a second goes, exactly 24 hours stays, and a time after
    // the clock stays too.
    EXPECT_EQ(StaleJudgeSessionGC::run(sessions, now), 1);
    for (const auto& c : cases) EXPECT_EQ(fs::exists(sessions / c.name), !c.removed) << c.name;
}

// A run the store holds counts once, from its record, whether or not its audit has a harvest,
// and whichever period its audit file's time falls in.
TEST(HarvestStatsReporter, AStoredRunIsNotCountedAgainFromItsAudit) {
    Fixture f;
    const Timestamp now = f.dayStart + 12h;
    ASSERT_TRUE(f.store->saveMonitor(monitor("a", "coffee roaster beans")).success);
    // None of these runs has a receipt, so the strong and harvest numbers checked below can't come
    // from the store.
    for (const auto& r : {run("r-today", "a", f.dayStart + 1h, f.dayStart + 1h + 1min),
                          run("r-named", "a", f.dayStart + 2h, f.dayStart + 2h + 1min),
                          run("r-old", "a", f.dayStart - 30h, f.dayStart - 30h + 1min)})
        ASSERT_TRUE(f.store->saveRun(r).success);
    const Timestamp inside = f.dayStart + 3h;
    writeAt(f.audits() / "r-today.json",
            R"({"runId":"r-today","monitorId":"a","decisions":[{"judgment":"strong"}]})", inside);
    // Without a runId the file's name, less its extension, identifies the run, so this audit
    // belongs to the stored r-named.
    writeAt(f.audits() / "r-named.json", R"({"monitorId":"a","decisions":[{"judgment":"weak"}]})",
            inside);
    // The stored run finished before today while its audit's time is today. The store's record
    // decides, so today's report leaves it out.
    writeAt(f.audits() / "r-old.json", R"({"runId":"r-old","monitorId":"a","decisions":[]})",
            inside);
    // A runId in the audit outweighs the file's name: this is r-today again and adds nothing.
    writeAt(f.audits() / "renamed.json",
            R"({"runId":"r-today","monitorId":"a","decisions":[{"judgment":"strong"}]})", inside);
    writeAt(f.audits() / "audit-only.json",
            R"({"runId":"audit-only","monitorId":"a","decisions":[{"judgment":"strong"}]})",
            inside);

    auto report = HarvestStatsReporter::report(*f.store, *f.health, f.environment, now,
                                               std::nullopt, std::nullopt, false);
    EXPECT_EQ(report.totalRuns, 3) << "r-today, r-named and audit-only";
    ASSERT_EQ(report.perMonitor.size(), 1u);
    EXPECT_EQ(report.perMonitor[0].runs, 3);
    EXPECT_EQ(report.perMonitor[0].strongCount, 1) << "only the audit-only run's decisions";
    EXPECT_EQ(report.perMonitor[0].harvestCount, 1);
}

// Search calls are scaled to a full day only for a period that starts with today.
TEST(HarvestStatsReporter, ProjectsOnlyTodaysPeriod) {
    Fixture f;
    const Timestamp now = f.dayStart + 6h;
    ASSERT_TRUE(f.store->saveMonitor(monitor("a", "coffee roaster beans")).success);
    for (const auto& r : {run("y", "a", f.dayStart - 2h, f.dayStart - 1h, receipt(false, 5, 0, 0)),
                          run("t", "a", f.dayStart + 1h, f.dayStart + 2h, receipt(false, 3, 0, 0))})
        ASSERT_TRUE(f.store->saveRun(r).success);
    // With 3 calls in the first 6 hours, today projects to 3 * 4 = 12, even when the given period
    // reaches to midnight: the time passed matters, not the period's length. The last 24 hours
    // hold 5 + 3 = 8 calls and stay at 8, because that period doesn't start with today.
    const struct {
        const char* label;
        std::optional<Timestamp> start, end;
        std::int64_t calls, projected;
    } cases[] = {
        {"no period", std::nullopt, std::nullopt, 3, 12},
        {"today given", f.dayStart, f.dayStart + 24h, 3, 12},
        {"last 24 hours", now - 24h, now, 8, 8},
        {"yesterday", f.dayStart - 24h, f.dayStart, 5, 5},
    };
    for (const auto& c : cases) {
        auto report = HarvestStatsReporter::report(*f.store, *f.health, f.environment, now, c.start,
                                                   c.end, false);
        EXPECT_EQ(report.totalSearchCallsExecuted, c.calls) << c.label;
        EXPECT_EQ(report.projectedDailySearchCalls, c.projected) << c.label;
    }
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry
