// A run's start, one scenario each: the operators it runs with, the monitor's claim, the Grok
// health gate and a monitor that is not stored.

#include "tests/QuarryEngine/MonitorRun/MonitorRunnerWorld.h"

namespace quarry {
namespace {
namespace QUARRY_UNIT {

using namespace quarry::testing::monitorrun;

// Rows run in the order of the table, one test for each index. Most first lambdas change what the
// runner meets before it searches: the monitor's operators, the composer, Grok's health or the
// stored runs. The second lambdas then check how far the run got, by its activity, by the searches
// made and by whether a record was stored, since the refusals differ in exactly these points.
const std::vector<Scenario>& scenarios() {
    static const std::vector<Scenario> table = {
        {"blank operators and an empty composed query run with an empty query",
         [](World& w, Monitor& m, MonitorRunRequest&) {
             // Operators of nothing but white space count as missing, so the composer is called
             // once, as the check on `composeCalls` shows.
             m.operators = "  \n";
             m.find = "";
             w.compose = [] { return std::string("   "); };
         },
         [](World& w, const MonitorRunResult& r) {
             EXPECT_EQ(w.composeCalls, 1);
             // The three spaces from the composer are trimmed to an empty query, and the run goes
             // on with it instead of failing.
             EXPECT_EQ(r.run.effectiveQuery, "");
             EXPECT_EQ(r.activity[2].detail, "X operators ready");
             EXPECT_EQ(r.activity[2].query, "");
             // An empty composed query is not worth saving, so the monitor keeps its blank text
             // exactly as it was.
             EXPECT_EQ(w.store->monitor("m1")->operators, "  \n") << "nothing persisted";
         }},
        {"composed operators are saved on the monitor as stored now",
         [](World& w, Monitor& m, MonitorRunRequest&) {
             m.operators.reset();
             // The composer runs in the middle of the run, after the monitor was read, so a change
             // made here stands for a user's edit that the runner's own copy does not have.
             w.compose = [&w] {
                 // An edit made while the composer works.
                 EXPECT_TRUE(w.store
                                 ->updateMonitor("m1",
                                                 [](Monitor& fresh) {
                                                     fresh.name = "Renamed meanwhile";
                                                     // Returning true accepts the change, so the new name
                                                     // is in the store before the composer returns.
                                                     return true;
                                                 })
                                 .ok());
                 return std::string("  (designer OR designers) hiring ");
             };
         },
         [](World& w, const MonitorRunResult& r) {
             auto m = w.store->monitor("m1");
             // Both changes must survive. Writing back the copy read at the start would save the
             // operators but undo the new name.
             EXPECT_EQ(m->name, "Renamed meanwhile");
             // The spaces around the composed text are trimmed before it is saved, and the run's
             // query is the same trimmed text.
             EXPECT_EQ(m->operators, "(designer OR designers) hiring");
             EXPECT_EQ(m->updatedAt, T0);
             EXPECT_EQ(m->revision, 3);
             EXPECT_EQ(r.run.effectiveQuery, "(designer OR designers) hiring");
         }},
        {"a monitor deleted while its operators are composed is not re-created",
         [](World& w, Monitor& m, MonitorRunRequest&) {
             m.operators.reset();
             w.compose = [&w] {
                 // The monitor is gone before the operators come back, so there is nothing left to
                 // save them on.
                 EXPECT_TRUE(w.store->deleteMonitor("m1").ok());
                 return std::string("designer");
             };
         },
         [](World& w, const MonitorRunResult& r) {
             // Saving must update a monitor that still exists, never insert one. The run itself
             // goes on to the end, and its record is stored without its monitor.
             EXPECT_FALSE(w.store->monitor("m1"));
             EXPECT_TRUE(r.success);
             EXPECT_EQ(w.store->run(r.run.id)->status, MonitorRunStatus::succeeded);
         }},
        {"a run of a monitor already in flight is refused at once",
         [](World&, Monitor&, MonitorRunRequest&) {},
         [](World& w, const MonitorRunResult& r) {
             EXPECT_EQ(r.error->code, "MONITOR_RUN_DUPLICATE");
             EXPECT_TRUE(r.error->retryable);
             // The refusal comes before the "queued" entry. It leaves no activity, no record and
             // no search, so the run already in flight is not disturbed, and the error is marked
             // retryable.
             EXPECT_TRUE(r.activity.empty());
             EXPECT_EQ(r.run.effectiveQuery, "");
             EXPECT_FALSE(w.store->run(r.run.id));
             EXPECT_TRUE(w.searches.empty());
         }},
        {"an open circuit refuses the run and stores the refusal",
         [](World& w, Monitor&, MonitorRunRequest&) {
             // Three quota failures in a row leave the circuit open before the run starts.
             for (int i = 0; i < 3; ++i)
                 w.health->recordFailure(ErrorEnvelope::fromCatalog("GROK_QUOTA_EXCEEDED"));
         },
         [](World& w, const MonitorRunResult& r) {
             EXPECT_EQ(r.error->code, "GROK_QUOTA_EXCEEDED");
             EXPECT_EQ(details(r),
                       (std::vector<std::string>{"queued", "failed", r.error->message}));
             EXPECT_EQ(r.activity[2].legKind, "grok");
             // Unlike the refusal of a duplicate run, this one is stored as a failed run, though
             // it too ends before the first search.
             EXPECT_EQ(w.store->run(r.run.id)->status, MonitorRunStatus::failed);
             EXPECT_TRUE(w.searches.empty());
         }},
        {"another monitor's recent quota failure refuses this run too",
         [](World& w, Monitor&, MonitorRunRequest&) {
             // The failure is dated by the real clock and not by T0, so it is a minute old
             // whenever the test is run.
             const Timestamp recent = Timestamp::now().addingSeconds(-60);
             ErrorEnvelope quota = ErrorEnvelope::fromCatalog("GROK_QUOTA_EXCEEDED");
             // The failure is put only into the stored runs, under another monitor, and `w.health`
             // is not told of it. The refusal must therefore come from looking at the runs of all
             // monitors.
             ASSERT_TRUE(w.store
                             ->saveRun(MonitorRun{"other-run",
                                                  "other",
                                                  recent,
                                                  recent,
                                                  MonitorRunStatus::failed,
                                                  "q",
                                                  0.0,
                                                  0,
                                                  0,
                                                  0,
                                                  0,
                                                  {quota},
                                                  std::nullopt})
                             .ok());
         },
         [](World& w, const MonitorRunResult& r) {
             EXPECT_FALSE(r.success);
             EXPECT_EQ(r.activity.size(), 3u);
             EXPECT_EQ(r.activity[2].legKind, "grok");
             EXPECT_TRUE(w.searches.empty());
         }},
        {"force runs through an open circuit",
         [](World& w, Monitor&, MonitorRunRequest& req) {
             for (int i = 0; i < 3; ++i)
                 w.health->recordFailure(ErrorEnvelope::fromCatalog("GROK_QUOTA_EXCEEDED"));
             // Force passes the health gate only. The outcome of the run is still recorded, which
             // is why the circuit is closed afterwards.
             req.force = true;
         },
         [](World& w, const MonitorRunResult& r) {
             EXPECT_TRUE(r.success);
             EXPECT_FALSE(w.health->currentSnapshot().circuitOpen)
                 << "a search Grok answered clears the circuit";
         }},
        {"a monitor that is not stored is reported and nothing is saved",
         [](World&, Monitor&, MonitorRunRequest&) {},
         [](World& w, const MonitorRunResult& r) {
             EXPECT_EQ(r.error->code, "MONITOR_NOT_FOUND");
             EXPECT_EQ(r.error->message, "Monitor not found: m1");
             EXPECT_EQ(details(r),
                       (std::vector<std::string>{"queued", "failed", "Monitor not found: m1"}));
             // Without a monitor no record is stored, unlike the refusal by the open circuit,
             // although the activity has the same shape.
             EXPECT_TRUE(w.store->runs().empty());
             // The claim must be given up on this early way out too. The lock is shared by the
             // whole process, so a claim left behind would turn later runs of "m1" into
             // duplicates.
             EXPECT_FALSE(MonitorInFlightLock::shared().isActive("m1"));
         },
         false},
    };
    return table;
}

class MonitorRunnerStartingScenario : public ::testing::TestWithParam<std::size_t> {};

TEST_P(MonitorRunnerStartingScenario, Runs) {
    runScenario(scenarios()[GetParam()]);
}

// Eight rows give the indexes 0 to 7; the size is read from the table, so it cannot fall out of
// step.
INSTANTIATE_TEST_SUITE_P(Table, MonitorRunnerStartingScenario,
                         ::testing::Range<std::size_t>(0, scenarios().size()));

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry
