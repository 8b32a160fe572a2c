// Monitor runs across their phases: run ids, the posts a run leaves for the next one, and the
// preferences a run keeps to its end. Each phase's own scenarios are in MonitorRunner*_test.cpp.

#include "tests/QuarryEngine/MonitorRun/MonitorRunnerWorld.h"

namespace quarry {
namespace {
namespace QUARRY_UNIT {

using namespace quarry::testing::monitorrun;

TEST(MonitorRunnerRunIdTest, IdsEncodeTheMonitorIdAndAreNeverReused) {
    const std::string id = MonitorRunner::runId("a/b c\u00e9");
    const std::string prefix = "monitor-run-a%2Fb%20c\u00e9-";
    ASSERT_TRUE(id.starts_with(prefix)) << id;
    const std::string uuid = id.substr(prefix.size());
    ASSERT_EQ(uuid.size(), 36u);
    for (std::size_t i = 0; i < uuid.size(); ++i) {
        if (i == 8 || i == 13 || i == 18 || i == 23)
            EXPECT_EQ(uuid[i], '-');
        else
            EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(uuid[i])) ||
                        (uuid[i] >= 'a' && uuid[i] <= 'f'))
                << uuid;
    }
    EXPECT_NE(MonitorRunner::runId("m"), MonitorRunner::runId("m"));
}

// 80 posts offered where a run judges 60: none is lost. The oldest 60 are judged and the mark
// stops at the newest of them, so the next run takes the other 20; a run whose mark was held
// meets all 80 again and sets aside the posts it kept, so it reaches the ones it never judged.
TEST(MonitorRunLeftoversTest, EightyPostsOfferedAreAllJudgedWithinTwoRuns) {
    struct Case {
        const char* name;
        // Whether the first run's second judge batch fails.
        bool failSecondBatch;
        MonitorRunStatus firstStatus;
        std::int64_t firstKept;
        std::vector<std::size_t> secondBatches;
        std::string secondFound;
        std::int64_t secondDuplicates;
    };
    const std::vector<Case> cases = {
        {"a first run that judges all it takes",
         false,
         MonitorRunStatus::succeeded,
         60,
         {20},
         "Found 20 posts across 2 of 2 searches, removing duplicates",
         0},
        {"a first run whose second batch failed",
         true,
         MonitorRunStatus::partial,
         32,
         {32, 16},
         "Found 80 posts across 8 of 8 searches, removing duplicates; 32 already kept, judging 48 "
         "now; judging again 28 posts an earlier run left unjudged",
         32},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        World w;
        w.search = [](const XSearchRequest& r) {
            return answered(r, postsBelow(r.query, 10, "hiring a designer"));
        };
        bool failing = c.failSecondBatch;
        w.judge = [&failing, inner = w.judge](const RelevanceJudgeRequest& r) {
            if (failing && r.batchIndex == 1)
                return RelevanceJudgeResult{false, {}, {}, err("JUDGE_TIMEOUT", "slow"), {}};
            return inner(r);
        };
        ASSERT_TRUE(w.store->saveMonitor(baseMonitor()).ok());

        MonitorRunResult first = w.runner().run(plainRequest(), T0);
        ASSERT_TRUE(first.success);
        EXPECT_EQ(first.run.status, c.firstStatus);
        EXPECT_EQ(first.run.postsReturned, 60);
        EXPECT_EQ(first.run.postsLeftForNextRun, 20);
        EXPECT_EQ(storedPosts(*w.store).size(), static_cast<std::size_t>(c.firstKept));
        for (const TweetData& post : first.harvestedPosts)
            EXPECT_FALSE(Snowflake::isNewer(post.postId, idAt(T0.addingSeconds(-2 * 10800 - 1))))
                << "the oldest posts are judged first";
        auto stored = w.store->run(first.run.id);
        EXPECT_EQ(stored->postsLeftForNextRun, 20);

        failing = false;
        w.judged.clear();
        MonitorRunResult second = w.runner().run(plainRequest(), T0.addingSeconds(3600));
        ASSERT_TRUE(second.success);
        EXPECT_EQ(second.run.status, MonitorRunStatus::succeeded);
        EXPECT_EQ(batchSizes(w), c.secondBatches);
        EXPECT_EQ(details(second, ActivityKind::legDone, "search"),
                  std::vector<std::string>{c.secondFound});
        EXPECT_EQ(second.run.postsLeftForNextRun, std::nullopt);
        EXPECT_EQ(second.run.duplicatesSkipped, c.secondDuplicates);
        EXPECT_EQ(storedPosts(*w.store).size(), 80u) << "every post offered is judged and kept";
        EXPECT_EQ(w.store->monitor("m1")->lastHarvestedId, idAt(T0.addingSeconds(-1)));
    }
}

// A run whose second judge batch fails keeps the posts it could not judge on the monitor; the
// next run judges them whatever its own harvest finds (here X no longer offers them), and only
// then does the mark move past them. A next run that cannot judge them either says so and keeps
// them, with the mark still held.
TEST(MonitorRunLeftoversTest, PostsAPartialRunLeftUnjudgedAreJudgedByTheNextRun) {
    struct Case {
        const char* name;
        bool judgeWorksAgain;
    };
    for (const Case& c : std::vector<Case>{{"the judge works again", true},
                                           {"the judge fails them again", false}}) {
        SCOPED_TRACE(c.name);
        World w;
        const std::string mark = idAt(T0.addingSeconds(-600));
        int offered = 35;
        w.search = [&offered](const XSearchRequest& r) {
            return answered(r, postsBelow(r.query, offered, "hiring a designer"));
        };
        bool failing = true;
        w.judge = [&failing, inner = w.judge](const RelevanceJudgeRequest& r) {
            if (failing && r.batchIndex == 1)
                return RelevanceJudgeResult{false, {}, {}, err("JUDGE_TIMEOUT", "slow"), {}};
            return inner(r);
        };
        Monitor monitor = baseMonitor();
        monitor.lastHarvestedId = mark;
        ASSERT_TRUE(w.store->saveMonitor(monitor).ok());
        // The oldest three, judged in the second batch.
        std::vector<std::string> left;
        for (int k = 33; k <= 35; ++k) left.push_back(idAt(T0.addingSeconds(-k)));

        MonitorRunResult first = w.runner().run(plainRequest(), T0);
        ASSERT_TRUE(first.success);
        EXPECT_EQ(first.run.status, MonitorRunStatus::partial);
        EXPECT_EQ(details(first, ActivityKind::legDone, "relevance"),
                  std::vector<std::string>{"32 posts judged, 3 unjudged (1/2 batches)"});
        auto after = w.store->monitor("m1");
        EXPECT_EQ(after->lastHarvestedId, mark) << "the mark stays below the unjudged posts";
        ASSERT_TRUE(after->unjudgedPosts);
        std::vector<std::string> kept;
        for (const TweetData& post : *after->unjudgedPosts) kept.push_back(post.postId);
        EXPECT_EQ(kept, left);

        // X offers only the posts judged already.
        offered = 32;
        failing = !c.judgeWorksAgain;
        w.judged.clear();
        MonitorRunResult next = w.runner().run(plainRequest(), T0.addingSeconds(3600));
        ASSERT_TRUE(next.success);
        EXPECT_EQ(batchSizes(w), (std::vector<std::size_t>{32, 3}));
        std::vector<std::string> asked;
        for (const TweetData& post : w.judged[1].posts) asked.push_back(post.postId);
        EXPECT_EQ(asked, left);
        EXPECT_EQ(details(next, ActivityKind::legDone, "search"),
                  std::vector<std::string>{"Found 32 posts across 1 of 1 searches, removing "
                                           "duplicates; judging again 3 posts an earlier run "
                                           "left unjudged"});
        after = w.store->monitor("m1");
        if (c.judgeWorksAgain) {
            EXPECT_EQ(next.run.status, MonitorRunStatus::succeeded);
            EXPECT_EQ(next.run.newPosts, 3);
            EXPECT_EQ(storedPosts(*w.store).size(), 35u);
            EXPECT_EQ(after->unjudgedPosts, std::nullopt);
            EXPECT_EQ(after->lastHarvestedId, idAt(T0.addingSeconds(-1)));
        } else {
            EXPECT_EQ(next.run.status, MonitorRunStatus::partial);
            ASSERT_EQ(next.run.errors.size(), 2u);
            EXPECT_EQ(next.run.errors[1].message,
                      "3 posts an earlier run left unjudged could not be judged again; the next "
                      "run tries them once more.");
            EXPECT_EQ(details(next, ActivityKind::legDone, "relevance"),
                      std::vector<std::string>{"32 posts judged, 3 unjudged (1/2 batches); 3 of "
                                               "them unjudged by an earlier run too"});
            EXPECT_EQ(storedPosts(*w.store).size(), 32u);
            ASSERT_TRUE(after->unjudgedPosts);
            EXPECT_EQ(after->unjudgedPosts->size(), 3u);
            EXPECT_EQ(after->lastHarvestedId, mark);
        }
    }
}

// A run whose judge answers nothing at all keeps what it offered for the next run as well.
TEST(MonitorRunLeftoversTest, ARunWhoseJudgeFailsWhollyKeepsItsPostsForTheNextRun) {
    World w;
    int offered = 3;
    w.search = [&offered](const XSearchRequest& r) {
        return answered(r, postsBelow(r.query, offered, "hiring a designer"));
    };
    bool failing = true;
    w.judge = [&failing, inner = w.judge](const RelevanceJudgeRequest& r) {
        if (failing) return RelevanceJudgeResult{false, {}, {}, err("JUDGE_TIMEOUT", "slow"), {}};
        return inner(r);
    };
    Monitor monitor = baseMonitor();
    monitor.lastHarvestedId = idAt(T0.addingSeconds(-600));
    ASSERT_TRUE(w.store->saveMonitor(monitor).ok());
    MonitorRunResult first = w.runner().run(plainRequest(), T0);
    EXPECT_FALSE(first.success);
    EXPECT_EQ(w.store->monitor("m1")->lastHarvestedId, monitor.lastHarvestedId);
    ASSERT_TRUE(w.store->monitor("m1")->unjudgedPosts);
    EXPECT_EQ(w.store->monitor("m1")->unjudgedPosts->size(), 3u);
    EXPECT_EQ(w.store->run(first.run.id)->status, MonitorRunStatus::failed);

    offered = 0;
    failing = false;
    MonitorRunResult next = w.runner().run(plainRequest(), T0);
    ASSERT_TRUE(next.success) << CoreJSON::string(next.error);
    EXPECT_EQ(next.run.newPosts, 3);
    EXPECT_EQ(w.store->monitor("m1")->unjudgedPosts, std::nullopt);
    EXPECT_EQ(w.store->monitor("m1")->lastHarvestedId, idAt(T0.addingSeconds(-1)));
}

// A search that answers beyond its window (a pending slice's call offering the newest posts)
// comes before the head search that truly covers them: the posts are judged, not set aside.
TEST(MonitorRunLeftoversTest, APostOutsideOneSearchesWindowThatAnotherTakesIsJudged) {
    World w;
    w.search = [](const XSearchRequest& r) {
        return answered(r, postsBelow("", 3, "hiring a designer"));
    };
    Monitor monitor = baseMonitor();
    monitor.lastHarvestedId = idAt(T0.addingSeconds(-600));
    monitor.pendingHarvestSlices = std::vector<HarvestSlice>{
        {idAt(T0.addingSeconds(-9000)), idAt(T0.addingSeconds(-8000)), T0.addingSeconds(-600), 1}};
    ASSERT_TRUE(w.store->saveMonitor(monitor).ok());

    MonitorRunResult result = w.runner().run(plainRequest(), T0);
    ASSERT_TRUE(result.success);
    ASSERT_EQ(w.searches.size(), 2u);
    EXPECT_NE(w.searches[0].query.find("max_id:"), std::string::npos) << "the slice goes first";
    EXPECT_EQ(result.run.newPosts, 3);
    EXPECT_EQ(w.store->monitor("m1")->lastHarvestedId, idAt(T0.addingSeconds(-1)));
}

// A pending slice below the mark gives more posts than a run judges: the ones left over lie
// below the mark, where no later search would look, so the slice stays pending for the next run.
TEST(MonitorRunLeftoversTest, PostsLeftBelowTheMarkKeepTheirSlicePending) {
    World w;
    const std::string mark = idAt(T0.addingSeconds(-600));
    const HarvestSlice slice{idAt(T0.addingSeconds(-9000)), idAt(T0.addingSeconds(-8000)),
                             T0.addingSeconds(-600), 1};
    w.search = [](const XSearchRequest& r) {
        return answered(
            r, postsBelow(r.query, token(r.query, "max_id") ? 70 : 3, "hiring a designer"));
    };
    Monitor monitor = baseMonitor();
    monitor.lastHarvestedId = mark;
    monitor.pendingHarvestSlices = std::vector<HarvestSlice>{slice};
    ASSERT_TRUE(w.store->saveMonitor(monitor).ok());

    MonitorRunResult first = w.runner().run(plainRequest(), T0);
    ASSERT_TRUE(first.success);
    EXPECT_EQ(first.run.postsLeftForNextRun, 13);
    auto after = w.store->monitor("m1");
    EXPECT_EQ(after->lastHarvestedId, mark) << "the newest post judged is below the mark";
    ASSERT_TRUE(after->pendingHarvestSlices);
    EXPECT_EQ(after->pendingHarvestSlices->size(), 1u);
    EXPECT_EQ(after->pendingHarvestSlices->front(), slice);
    EXPECT_EQ(first.run.harvestReceipt->pendingSliceCount, 1);

    MonitorRunResult second = w.runner().run(plainRequest(), T0);
    ASSERT_TRUE(second.success);
    EXPECT_EQ(second.run.postsLeftForNextRun, std::nullopt);
    EXPECT_EQ(storedPosts(*w.store).size(), 73u) << "every post offered is judged and kept";
    after = w.store->monitor("m1");
    EXPECT_EQ(after->lastHarvestedId, idAt(T0.addingSeconds(-1)));
    EXPECT_EQ(after->pendingHarvestSlices, std::nullopt);
}

TEST(MonitorRunPreferencesTest, ARunLoadsThePreferencesOnceAndKeepsThemToItsEnd) {
    World w;
    int loads = 0;
    bool economy = true;
    w.preferences = [&] {
        ++loads;
        GrokPreferences preferences;
        preferences.economyMode = economy;
        return preferences;
    };
    w.search = [](const XSearchRequest& r) {
        return answered(r, postsBelow(r.query, 10, "hiring a designer"));
    };
    // Economy is turned off while the first run judges: that run keeps its economy batches.
    w.judge = [&, inner = w.judge](const RelevanceJudgeRequest& r) {
        economy = false;
        return inner(r);
    };
    Monitor monitor = baseMonitor();
    ASSERT_TRUE(w.store->saveMonitor(monitor).ok());
    MonitorRunRequest request = plainRequest();
    request.fresh = true;

    ASSERT_TRUE(w.runner().run(request, T0).success);
    EXPECT_EQ(loads, 1);
    EXPECT_EQ(w.searches.size(), 6u);
    EXPECT_EQ(batchSizes(w), (std::vector<std::size_t>{28, 28, 4}));
    EXPECT_EQ(w.searches.back().maxTurns, 1);

    // The next run starts with the change.
    w.searches.clear();
    w.judged.clear();
    ASSERT_TRUE(w.runner().run(request, T0.addingSeconds(7200)).success);
    EXPECT_EQ(loads, 2);
    ASSERT_FALSE(w.searches.empty());
    EXPECT_EQ(w.searches.front().maxTurns, 2);
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry
