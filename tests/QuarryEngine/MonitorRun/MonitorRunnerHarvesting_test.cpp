// A run's harvest, one scenario each: the searches it plans, a cluster's shared harvest, failed
// searches, and the times a staggered run keeps.

#include "tests/QuarryEngine/MonitorRun/MonitorRunnerWorld.h"

namespace quarry {
namespace {
namespace QUARRY_UNIT {

using namespace quarry::testing::monitorrun;

// Runs a monitor through one harvest per table row and checks what it searched, judged, stored and
// reported. A row's first function prepares the world, the monitor or the request before the run;
// its second examines the result together with what the world recorded, such as the queries sent
// and the batches judged. Times are given relative to T0, so the expected ids and query bounds can
// be computed exactly. The table is built once on first use, and the parameterized test at the end
// picks its row by index.
const std::vector<Scenario>& scenarios() {
    static const std::vector<Scenario> table = {
        {"first run sweeps 24 hours in 3-hour rungs, judges the oldest 60 posts in two batches "
         "and leaves the newest 20 above the mark",
         [](World& w, Monitor&, MonitorRunRequest& req) {
             req.fresh = true;
             // Ten posts for each search make 80 over the eight rungs, more than the 60 that one
             // run judges.
             w.search = [](const XSearchRequest& r) {
                 return answered(r, postsBelow(r.query, 10, "hiring a designer"));
             };
         },
         [](World& w, const MonitorRunResult& r) {
             ASSERT_EQ(w.searches.size(), 8u);
             EXPECT_EQ(w.searches[0].query, "designer hiring");
             // The harvest runs in Scratch of the runner's own support folder.
             EXPECT_EQ(w.searches[0].workingDir, (w.home.root() / "Scratch").string());
             // The first query has no upper bound; rung i ends 3 hours times i before T0, so the
             // last one, i = 7, ends 21 hours back and covers the hours down to 24.
             for (int i = 1; i < 8; ++i)
                 EXPECT_EQ(w.searches[i].query,
                           "designer hiring max_id:" +
                               Snowflake::lowerBoundId(T0.addingSeconds(-10800.0 * i)));
             EXPECT_EQ(
                 details(r, ActivityKind::legStarted, "search"),
                 std::vector<std::string>{"Sweeping X for the newest posts (up to 8 searches)"});
             EXPECT_EQ(details(r, ActivityKind::legDone, "search"),
                       std::vector<std::string>{
                           "Found 80 posts across 8 of 8 searches, removing duplicates; judging "
                           "60 now, 20 left for the next run"});
             // A batch holds at most 32 posts here, so 60 split into 32 and 28. Just the first
             // batch is marked fresh.
             EXPECT_EQ(batchSizes(w), (std::vector<std::size_t>{32, 28}));
             EXPECT_TRUE(w.judged[0].fresh);
             EXPECT_FALSE(w.judged[1].fresh);
             EXPECT_EQ(details(r, ActivityKind::legProgress, "relevance"),
                       (std::vector<std::string>{"Judging 32 posts (group 1 of 2)",
                                                 "Judging 28 posts (group 2 of 2)"}));
             EXPECT_EQ(details(r, ActivityKind::legDone, "relevance"),
                       std::vector<std::string>{"60 posts judged (2/2 batches)"});
             EXPECT_TRUE(r.success);
             EXPECT_EQ(r.run.status, MonitorRunStatus::succeeded);
             // The sample counts all 80 posts found, while newPosts counts the 60 judged and the
             // 20 left over are reported apart.
             EXPECT_EQ(r.run.postsSampled, 80);
             EXPECT_EQ(r.run.newPosts, 60);
             EXPECT_EQ(r.run.postsLeftForNextRun, 20);
             EXPECT_EQ(r.run.postsUnjudged, std::nullopt);
             // The newest two searches' posts wait: the mark is the newest post judged.
             const std::string judgedNewest = idAt(T0.addingSeconds(-2 * 10800 - 1));
             EXPECT_EQ(r.harvestedPosts.front().postId, judgedNewest);
             auto m = w.store->monitor("m1");
             EXPECT_EQ(m->lastHarvestedId, judgedNewest);
             EXPECT_EQ(m->lastHarvestedAt, T0);
             EXPECT_EQ(m->revision, 3);
             EXPECT_TRUE(r.run.harvestReceipt->headHwmAdvanced);
             // The feed holds just the 60 judged posts; the 20 that wait are not stored yet.
             EXPECT_EQ(w.store
                           ->caughtPosts({}, MonitorFeedMatch::all, true, false,
                                         MonitorFeedSort::newest, {})
                           .size(),
                       60u);
             EXPECT_TRUE(
                 std::filesystem::exists(w.home.root() / "Logs/runs" / (r.run.id + ".json")));
             EXPECT_TRUE(w.health->currentSnapshot().lastSuccessAt.has_value());
         }},
        {"economy mode plans 6 calls and judges in batches of 28",
         [](World& w, Monitor&, MonitorRunRequest&) {
             w.economy(true);
             w.search = [](const XSearchRequest& r) {
                 auto posts = postsBelow(r.query, 10, "hiring a designer");
                 // Shares no word with the find text: settled without the judge. The oldest
                 // post, so that it is among the 60 judged now.
                 const std::string oldest = Snowflake::lowerBoundId(T0.addingSeconds(-5 * 10800));
                 if (token(r.query, "max_id") == oldest)
                     posts.push_back(
                         xpost(idAt(T0.addingSeconds(-5 * 10800 - 20)), "a designer wanted"));
                 return answered(r, posts);
             };
         },
         [](World& w, const MonitorRunResult& r) {
             EXPECT_EQ(w.searches.size(), 6u);
             EXPECT_EQ(
                 details(r, ActivityKind::legStarted, "search"),
                 std::vector<std::string>{"Sweeping X for the newest posts (up to 6 searches)"});
             // Of the 60 posts taken now, one is settled by keyword and 59 go to the judge: 28, 28
             // and 3. The summary below still says 60, because it counts the settled post too.
             EXPECT_EQ(batchSizes(w), (std::vector<std::size_t>{28, 28, 3}));
             EXPECT_EQ(details(r, ActivityKind::legDone, "relevance"),
                       std::vector<std::string>{"60 posts judged (3/3 batches)"});
             EXPECT_EQ(w.searches[0].maxTurns, 1);
         }},
        {"incremental run under 3 hours makes one call newer than the mark",
         [](World&, Monitor& m, MonitorRunRequest&) {
             // A mark two hours old lies inside the newest 3-hour rung, so one search with a lower
             // bound and no upper bound covers the whole gap.
             m.lastHarvestedId = idAt(T0.addingSeconds(-7200));
         },
         [](World& w, const MonitorRunResult& r) {
             EXPECT_EQ(queries(w), std::vector<std::string>{"designer hiring since_id:" +
                                                            idAt(T0.addingSeconds(-7200))});
             EXPECT_EQ(
                 details(r, ActivityKind::legStarted, "search"),
                 std::vector<std::string>{"Sweeping X for the newest posts (up to 1 search)"});
             EXPECT_EQ(r.run.postsReturned, 3);
             // Nothing was left waiting, so the mark moves up to the newest post found, one second
             // before T0.
             EXPECT_EQ(w.store->monitor("m1")->lastHarvestedId, idAt(T0.addingSeconds(-1)));
         }},
        {"incremental run 30 hours behind adds one catch-up rung",
         [](World& w, Monitor& m, MonitorRunRequest&) {
             // A gap of 30 hours is not cut into ten rungs of 3 hours. One search takes everything
             // newer than the mark, and a second takes the same range ending 3 hours before T0, to
             // reach older posts that the first may not return.
             m.lastHarvestedId = idAt(T0.addingSeconds(-30 * 3600));
             w.search = [](const XSearchRequest& r) {
                 return answered(r, postsBelow(r.query, 10, "hiring a designer"));
             };
         },
         [](World& w, const MonitorRunResult&) {
             const std::string since = " since_id:" + idAt(T0.addingSeconds(-30 * 3600));
             EXPECT_EQ(queries(w), (std::vector<std::string>{
                                       "designer hiring" + since,
                                       "designer hiring" + since + " max_id:" +
                                           Snowflake::lowerBoundId(T0.addingSeconds(-10800))}));
         }},
        {"pending slices go first and a planned call they cover is made once",
         [](World&, Monitor& m, MonitorRunRequest&) {
             const std::string since = idAt(T0.addingSeconds(-3600));
             m.lastHarvestedId = since;
             // The first slice lies wholly before the mark, so no planned call would reach it
             // again. The second starts at the mark and has no upper end, which is exactly the
             // call this run would plan anyway.
             m.pendingHarvestSlices = std::vector<HarvestSlice>{
                 HarvestSlice{idAt(T0.addingSeconds(-9000)), idAt(T0.addingSeconds(-8000)),
                              T0.addingSeconds(-600), 1},
                 HarvestSlice{since, std::nullopt, T0.addingSeconds(-600), 2}};
         },
         [](World& w, const MonitorRunResult& r) {
             // Two slices and one planned call give two searches, not three, with the older slice
             // first as it stood in the list.
             EXPECT_EQ(queries(w),
                       (std::vector<std::string>{
                           "designer hiring since_id:" + idAt(T0.addingSeconds(-9000)) +
                               " max_id:" + idAt(T0.addingSeconds(-8000)),
                           "designer hiring since_id:" + idAt(T0.addingSeconds(-3600))}));
             EXPECT_EQ(
                 details(r, ActivityKind::legStarted, "search"),
                 std::vector<std::string>{"Sweeping X for the newest posts (up to 2 searches)"});
             // Both slices were answered, so none is kept for a later run.
             EXPECT_EQ(w.store->monitor("m1")->pendingHarvestSlices, std::nullopt);
         }},
        {"a shared harvest with its receipt searches nothing",
         [](World&, Monitor& m, MonitorRunRequest& req) {
             m.filters.minViews = 50;
             std::vector<TweetData> shared;
             // Three distinct posts, then a repeat of the first, then one with 10 views, below the
             // filter's 50. Five go in and three should come out.
             for (int k = 1; k <= 3; ++k)
                 shared.push_back(MonitorRunner::tweetData(xpost(idAt(T0.addingSeconds(-k * 60)))));
             shared.push_back(shared[0]);
             shared.push_back(MonitorRunner::tweetData(xpost(idAt(T0.addingSeconds(-500)))));
             shared.back().views = 10;
             req.harvestedPosts = shared;
             req.sharedHarvestReceipt =
                 HarvestRunReceipt{false, 4, 0, 0, 5, 4, 0, 3, 1, 3, "cluster-x", true, false};
         },
         [](World& w, const MonitorRunResult& r) {
             EXPECT_TRUE(w.searches.empty());
             // No search is made here, so the "4 of 5 searches" in the second line can come only
             // from the receipt.
             EXPECT_EQ(details(r, ActivityKind::legDone, "search"),
                       (std::vector<std::string>{
                           "Using 5 posts from shared cluster harvest",
                           "Found 3 posts across 4 of 5 searches, removing duplicates"}));
             // Sampled counts the shared posts before the repeat and the filtered one are removed;
             // returned counts what remains.
             EXPECT_EQ(r.run.postsSampled, 5);
             EXPECT_EQ(r.run.postsReturned, 3);
             EXPECT_FALSE(w.health->currentSnapshot().lastSuccessAt.has_value())
                 << "no search of this run was answered by Grok";
         }},
        {"shared posts without a receipt still search and survive failed searches",
         [](World& w, Monitor&, MonitorRunRequest& req) {
             req.harvestedPosts = std::vector<TweetData>{
                 MonitorRunner::tweetData(xpost(idAt(T0.addingSeconds(-60))))};
             // The refusal carries no error, which is why the activity line below ends in
             // "unknown".
             w.search = [](const XSearchRequest& r) { return refused(r, std::nullopt); };
         },
         [](World& w, const MonitorRunResult& r) {
             EXPECT_EQ(w.searches.size(), 1u);
             // The one shared post is enough for the run to succeed although its own search
             // failed; the failure is still shown as a failed leg.
             EXPECT_TRUE(r.success);
             EXPECT_EQ(r.run.postsReturned, 1);
             EXPECT_EQ(details(r, ActivityKind::legFailed, "search"),
                       std::vector<std::string>{"Search hit a snag: unknown"});
         }},
        {"an empty shared list without a receipt is no harvest: failing searches fail the run",
         [](World& w, Monitor&, MonitorRunRequest& req) {
             // An empty list is set but holds nothing to fall back on, so it must count the same
             // as no list at all. Otherwise a run with no answered search would pass as a success
             // with zero posts.
             req.harvestedPosts = std::vector<TweetData>{};
             w.search = [](const XSearchRequest& r) { return refused(r, std::nullopt); };
         },
         [](World&, const MonitorRunResult& r) {
             EXPECT_FALSE(r.success);
             // The search gave no error of its own, so the run supplies this code.
             EXPECT_EQ(r.error->code, "X_SEARCH_ERROR");
         }},
        {"every search failing fails the run with the last error and keeps the slices",
         [](World& w, Monitor& m, MonitorRunRequest&) {
             m.lastHarvestedId = idAt(T0.addingSeconds(-600));
             w.search = [](const XSearchRequest& r) {
                 return refused(r, err("GROK_RUN_FAILED", "grok exploded"));
             };
         },
         [](World& w, const MonitorRunResult& r) {
             EXPECT_FALSE(r.success);
             // When the search does carry an error, its message reaches the result unchanged.
             EXPECT_EQ(r.error->message, "grok exploded");
             auto stored = w.store->run(r.run.id);
             ASSERT_TRUE(stored);
             EXPECT_EQ(stored->status, MonitorRunStatus::failed);
             // The failed record states zero for both counts.
             EXPECT_EQ(stored->postsSampled, 0);
             EXPECT_EQ(stored->postsReturned, 0);
             // The monitor had no pending slices before the run, and the failure adds none.
             EXPECT_EQ(w.store->monitor("m1")->pendingHarvestSlices, std::nullopt);
             // The first scenario finds a run log under this path after a success; a failed run
             // leaves none.
             EXPECT_FALSE(
                 std::filesystem::exists(w.home.root() / "Logs/runs" / (r.run.id + ".json")));
             auto tail = details(r);
             // The activity closes with the search's message and then the plain status, in that
             // order.
             EXPECT_EQ(std::vector<std::string>(tail.end() - 2, tail.end()),
                       (std::vector<std::string>{"grok exploded", "failed"}));
         }},
        {"a failed run whose record cannot be saved either is told its own error and logged",
         [](World& w, Monitor&, MonitorRunRequest&) {
             w.search = [](const XSearchRequest& r) {
                 return refused(r, err("GROK_RUN_FAILED", "grok exploded"));
             };
             // Writes: the monitor seed, the running record, then the failed record.
             *w.failWrite = 3;
             // The log file is the one of the program's first line, maybe an earlier test's;
             // every line also goes to standard error.
             ASSERT_TRUE(QYLog::shared().drain(std::chrono::seconds(10)));
             ::testing::internal::CaptureStderr();
         },
         [](World& w, const MonitorRunResult& r) {
             // The log must be drained again before the capture is read, or the expected line
             // might not have reached standard error yet.
             EXPECT_TRUE(QYLog::shared().drain(std::chrono::seconds(10)));
             const std::string log = ::testing::internal::GetCapturedStderr();
             EXPECT_FALSE(r.success);
             // The caller is told why the run failed, not that saving its record failed as well;
             // the second problem appears only in the log.
             EXPECT_EQ(r.error->message, "grok exploded");
             auto stored = w.store->run(r.run.id);
             ASSERT_TRUE(stored);
             // The store still holds the second write, made when the run began, so the status
             // stays at running.
             EXPECT_EQ(stored->status, MonitorRunStatus::running) << "left for settling";
             EXPECT_NE(log.find("[run] run=" + r.run.id +
                                " record not saved: Pre-write backup failed; write aborted."),
                       std::string::npos)
                 << log;
         }},
        {"a staggered run keeps real times and takes only its cache period from the offset",
         [](World&, Monitor&, MonitorRunRequest&) {},
         [](World& w, const MonitorRunResult& r) {
             // The row ends with an offset time 3 hours after T0. The finish time, the duration
             // and the time a post was first caught must all ignore it and follow the real clock,
             // T0.
             EXPECT_EQ(r.run.finishedAt, T0);
             EXPECT_EQ(r.run.durationSeconds, 0.0);
             ASSERT_FALSE(r.newPosts.empty());
             EXPECT_EQ(r.newPosts[0].firstCaughtAt, T0);
             // The newest query carries no bound, so the offset does not show up in the search
             // either.
             EXPECT_EQ(w.searches[0].query, "designer hiring");
         },
         true, T0.addingSeconds(3 * 3600)},
    };
    return table;
}

// The parameter is an index into scenarios(), not the scenario itself.
class MonitorRunnerHarvestingScenario : public ::testing::TestWithParam<std::size_t> {};

TEST_P(MonitorRunnerHarvestingScenario, Runs) {
    runScenario(scenarios()[GetParam()]);
}

// The range is sized by calling scenarios() while tests are being registered, which works because
// the table is a static inside a function and is built on that first call. A row added to the
// table becomes a test of its own with no change here, but inserting one in the middle shifts the
// index of those after it.
INSTANTIATE_TEST_SUITE_P(Table, MonitorRunnerHarvestingScenario,
                         ::testing::Range<std::size_t>(0, scenarios().size()));

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry
