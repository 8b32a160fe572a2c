// A run's end, one scenario each, then the writes it makes: the caught posts, the record and the
// monitor's mark in one write, and Grok's health after the run.

#include "tests/QuarryEngine/MonitorRun/MonitorRunnerWorld.h"

namespace quarry {
namespace {
namespace QUARRY_UNIT {

using namespace quarry::testing::monitorrun;

// These rows disturb the end of a run: a refused write, a monitor deleted late, ids that must not
// become the mark, and a search not served by Grok. The checks compare the returned result with
// the store, because the two must not disagree about what was kept. The tests after the table then
// count the writes and read the file again through a second store.
const std::vector<Scenario>& scenarios() {
    static const std::vector<Scenario> table = {
        {"a failed write of the caught posts fails the run and stores none of them",
         [](World& w, Monitor& m, MonitorRunRequest&) {
             m.lastHarvestedId = idAt(T0.addingSeconds(-600));
             w.search = [](const XSearchRequest& r) {
                 return answered(r, postsBelow(r.query, 5, "hiring a designer"));
             };
             // Writes: the monitor seed, the running record, then the caught posts.
             *w.failWrite = 3;
         },
         [](World& w, const MonitorRunResult& r) {
             EXPECT_FALSE(r.success);
             EXPECT_EQ(r.error->code, "STORAGE_WRITE_FAILED");
             // The result must not hand out posts that the store refused, so the caller sees none
             // either.
             EXPECT_TRUE(r.posts.empty());
             auto stored = w.store->run(r.run.id);
             EXPECT_EQ(stored->status, MonitorRunStatus::failed);
             // The finished record travels in the same write as the posts. That write was refused,
             // so no finish time is stored.
             EXPECT_EQ(stored->finishedAt, std::nullopt);
             EXPECT_EQ(w.store
                           ->caughtPosts({}, MonitorFeedMatch::all, true, false,
                                         MonitorFeedSort::newest, {})
                           .size(),
                       0u);
             EXPECT_EQ(w.store->monitor("m1")->lastHarvestedId, idAt(T0.addingSeconds(-600)))
                 << "the mark never passes posts that were not stored";
             // The activity ends with the error's message, where a run that got through ends with
             // "done".
             EXPECT_EQ(details(r).back(), r.error->message);
         }},
        {"a monitor deleted while its posts are judged stays deleted",
         [](World& w, Monitor&, MonitorRunRequest&) {
             // Deleting from within the judge puts the deletion after the searches and before the
             // last write, which still has to store the run's record.
             w.judge = [&w, inner = w.judge](const RelevanceJudgeRequest& r) {
                 EXPECT_TRUE(w.store->deleteMonitor("m1").ok());
                 return inner(r);
             };
         },
         [](World& w, const MonitorRunResult& r) {
             EXPECT_TRUE(r.success);
             EXPECT_FALSE(w.store->monitor("m1"));
             auto stored = w.store->run(r.run.id);
             EXPECT_EQ(stored->status, MonitorRunStatus::succeeded);
             // The judging was complete, but there is no monitor left to carry a mark, so the
             // receipt must not claim that it moved.
             EXPECT_FALSE(stored->harvestReceipt->headHwmAdvanced);
             EXPECT_EQ(details(r).back(), "done");
         }},
        {"an invented or future head id never becomes the mark",
         [](World& w, Monitor& m, MonitorRunRequest&) {
             m.lastHarvestedId = idAt(T0.addingSeconds(-600));
             w.search = [](const XSearchRequest& r) {
                 // Two usable posts, from one and two seconds before T0, are joined by an id from
                 // an hour ahead and a 24-digit id, a number too large for 64 bits.
                 auto posts = postsBelow(r.query, 2, "hiring a designer");
                 posts.push_back(xpost(idAt(T0.addingSeconds(3600))));
                 posts.push_back(xpost("123456789012345678901234"));
                 return answered(r, posts);
             };
         },
         [](World& w, const MonitorRunResult& r) {
             // Taking the highest id would choose one of the two added posts, and later runs would
             // then skip real posts. The mark is the newest usable one.
             EXPECT_EQ(w.store->monitor("m1")->lastHarvestedId, idAt(T0.addingSeconds(-1)));
             // Four posts were answered and only the future one is left out of the count, so the
             // oversized id is counted as returned and yet barred from being the mark.
             EXPECT_EQ(r.run.postsReturned, 3) << "the future post is quarantined";
         }},
        {"a run served by the X API leaves Grok's health as it was",
         [](World& w, Monitor&, MonitorRunRequest&) {
             w.search = [](const XSearchRequest& r) {
                 // The last argument names the source that served the search.
                 return answered(r, postsBelow(r.query, 3, "hiring a designer"), "x-api");
             };
         },
         [](World& w, const MonitorRunResult& r) {
             EXPECT_TRUE(r.success);
             // The run succeeded, yet no success is noted for Grok, since Grok did not answer the
             // search.
             EXPECT_FALSE(w.health->currentSnapshot().lastSuccessAt.has_value());
         }},
    };
    return table;
}

class MonitorRunnerStoringScenario : public ::testing::TestWithParam<std::size_t> {};

TEST_P(MonitorRunnerStoringScenario, Runs) {
    runScenario(scenarios()[GetParam()]);
}

INSTANTIATE_TEST_SUITE_P(Table, MonitorRunnerStoringScenario,
                         ::testing::Range<std::size_t>(0, scenarios().size()));

// However many posts a run keeps, and whether it composes its operators, it rewrites the store
// twice: the running record, then the caught posts with the finished record and the monitor.
TEST(MonitorRunWritesTest, ARunRewritesTheStoreTwiceWhateverItKeeps) {
    const auto tenPerCall = [](const XSearchRequest& r) {
        return answered(r, postsBelow(r.query, 10, "hiring a designer"));
    };
    // `setUp` changes the world and the monitor before the monitor is saved. The default mark fits
    // runs whose newest post is one second before T0, and it is not read for a partial run.
    struct Case {
        const char* name;
        std::function<void(World&, Monitor&)> setUp;
        std::int64_t kept;
        MonitorRunStatus status;
        // The mark a succeeded run moves to: the newest post it judged.
        std::string mark = idAt(T0.addingSeconds(-1));
    };
    const std::vector<Case> cases = {
        {"an incremental run keeping 3 posts",
         [](World&, Monitor& m) { m.lastHarvestedId = idAt(T0.addingSeconds(-7200)); }, 3,
         MonitorRunStatus::succeeded},
        {"a first run keeping 60 posts under composed operators",
         [&](World& w, Monitor& m) {
             m.operators.reset();
             // The composer returns the same text that the other cases' monitors already have, so
             // one check of the stored operators serves all cases.
             w.compose = [] { return std::string("designer hiring"); };
             // This case names its own mark, 2 * 10800 + 1 = 21601 seconds before T0, in place of
             // the default of one second.
             w.search = tenPerCall;
         },
         60, MonitorRunStatus::succeeded, idAt(T0.addingSeconds(-2 * 10800 - 1))},
        {"a partial run whose first judge batch failed",
         [&](World& w, Monitor&) {
             w.search = tenPerCall;
             w.judge = [inner = w.judge](const RelevanceJudgeRequest& r) {
                 // The failed batch takes 32 of the 60 posts with it, which leaves the 28 kept
                 // posts expected below.
                 if (r.batchIndex == 0)
                     return RelevanceJudgeResult{false, {}, {}, err("JUDGE_TIMEOUT", "slow"), {}};
                 return inner(r);
             };
         },
         28, MonitorRunStatus::partial},
        {"a run that keeps nothing",
         [](World& w, Monitor&) {
             // Noise is still a verdict. Every post is answered, so there is no second ask and the
             // run succeeds; the mark moves although no post is stored.
             w.judge = [](const RelevanceJudgeRequest& r) {
                 RelevanceJudgeResult out{};
                 out.success = true;
                 for (const auto& p : r.posts)
                     out.decisions.push_back({p.postId, RelevanceJudgment::noise, "no", {}});
                 return out;
             };
         },
         0, MonitorRunStatus::succeeded},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a new world, so neither stored posts nor the count of writes carry over
        // from the case before.
        World w;
        Monitor monitor = baseMonitor();
        c.setUp(w, monitor);
        ASSERT_TRUE(w.store->saveMonitor(monitor).ok());
        // The count is taken after the monitor is saved, so that write is not among the two
        // expected of the run.
        const std::int64_t seeded = *w.writes;
        MonitorRunResult result = w.runner().run(plainRequest(), T0);
        // A failure here ends the whole test, including the cases still to come, and keeps the
        // checks below from reading a failed run.
        ASSERT_TRUE(result.success);
        EXPECT_EQ(*w.writes - seeded, 2) << "rewrites counted by the pre-rewrite hook";

        // What those two writes left in the file.
        LeadStore reopened(w.home.root(), nullptr, [] {});
        auto run = reopened.run(result.run.id);
        ASSERT_TRUE(run);
        EXPECT_EQ(run->status, c.status);
        EXPECT_EQ(run->newPosts, c.kept);
        EXPECT_EQ(run->harvestReceipt, result.run.harvestReceipt);
        EXPECT_EQ(storedPosts(reopened).size(), static_cast<std::size_t>(c.kept));
        auto stored = reopened.monitor("m1");
        EXPECT_EQ(stored->operators, "designer hiring");
        const bool advances = c.status == MonitorRunStatus::succeeded;
        // The comparison works both ways: a succeeded run must have moved the mark from its seeded
        // value, and a partial one must have left it alone.
        EXPECT_EQ(stored->lastHarvestedId != monitor.lastHarvestedId, advances);
        if (advances) {
            EXPECT_EQ(stored->lastHarvestedId, c.mark);
        }
    }
}

// The run's last write fails, refused by the pre-rewrite hook or because a file stands where
// the store's folder should be: no post of the run is stored, the mark stays where it was, and
// every write acknowledged before (the monitor, the running record) is still in the file.
TEST(MonitorRunWritesTest, ARefusedLastWriteKeepsTheMarkAndEveryAcknowledgedWrite) {
    const std::string mark = idAt(T0.addingSeconds(-600));
    struct Case {
        const char* name;
        // Makes the store refuse writes from the judge's call on; returns how to undo it.
        std::function<std::function<void()>(World&)> refuse;
        const char* code;
    };
    const std::vector<Case> cases = {
        {"the pre-rewrite hook refuses",
         [](World& w) -> std::function<void()> {
             *w.failWrite = *w.writes + 1;
             // The hook refuses one write by its number. By the judge's call the seed and the
             // running record are written, so the count is 2 and write 3 is refused. Nothing on
             // disk was changed, so there is nothing to undo.
             return [] {};
         },
         "STORAGE_WRITE_FAILED"},
        {"a file stands where the store's folder should be",
         [](World& w) -> std::function<void()> {
             const auto folder = w.home.root() / "Monitors";
             const auto aside = w.home.root() / "Monitors.aside";
             // The folder is moved aside and not deleted, because the writes already acknowledged
             // are in it and are checked at the end.
             std::filesystem::rename(folder, aside);
             std::ofstream(folder) << "not a folder";
             // The paths are captured by value, since the locals are gone when the undo is called.
             // The plain file has to be removed first to free the name for the folder.
             return [folder, aside] {
                 std::filesystem::remove(folder);
                 std::filesystem::rename(aside, folder);
             };
         },
         "STORAGE_LOCK_FAILED"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        World w;
        Monitor monitor = baseMonitor();
        monitor.lastHarvestedId = mark;
        ASSERT_TRUE(w.store->saveMonitor(monitor).ok());
        // The monitor is read back from the store, so the later comparison also covers fields that
        // saving may have set.
        const std::optional<Monitor> seeded = w.store->monitor("m1");
        std::function<void()> undo;
        w.judge = [&, inner = w.judge](const RelevanceJudgeRequest& r) {
            // The store starts to refuse only now, when the running record is in and the posts are
            // not. The check arms it once: a second call would move the plain file over the folder
            // put aside.
            if (!undo) undo = c.refuse(w);
            return inner(r);
        };
        MonitorRunResult result = w.runner().run(plainRequest(), T0);
        // An empty `undo` would mean that the judge was never called and nothing was refused, and
        // calling it would throw.
        ASSERT_TRUE(undo);
        // The folder must be back in place before the second store opens it.
        undo();

        ASSERT_FALSE(result.success);
        EXPECT_EQ(result.error->code, c.code);
        EXPECT_TRUE(result.posts.empty());
        LeadStore reopened(w.home.root(), nullptr, [] {});
        // This is checked first, because a store that failed to load could also show no posts and
        // let the check for none pass for the wrong reason.
        ASSERT_EQ(reopened.loadState(), MonitorStoreLoadState::loaded);
        EXPECT_EQ(reopened.monitor("m1"), seeded) << "mark and fields as they were";
        EXPECT_EQ(seeded->lastHarvestedId, mark);
        EXPECT_TRUE(storedPosts(reopened).empty());
        auto run = reopened.run(result.run.id);
        ASSERT_TRUE(run) << "the running record was acknowledged";
        EXPECT_NE(run->status, MonitorRunStatus::succeeded);
        // The finish time would have come with the refused write, so the record on disk must not
        // have one.
        EXPECT_EQ(run->finishedAt, std::nullopt);
    }
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry
