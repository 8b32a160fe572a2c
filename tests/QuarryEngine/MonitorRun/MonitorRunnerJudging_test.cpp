// A run's judging, one scenario each: failed batches, posts the judge skips or never answers,
// and a judge that fails wholly.

#include "tests/QuarryEngine/MonitorRun/MonitorRunnerWorld.h"

namespace quarry {
namespace {
namespace QUARRY_UNIT {

using namespace quarry::testing::monitorrun;

// The table is built on the first call and shared by the tests below, which pick a row by its
// index. In each row the first lambda bends the world, the monitor or the request before the run,
// and the second checks the result and what the store holds afterwards. Rows here mostly replace
// `w.judge`, either wrapping the judge already there or answering on their own. Reordering rows
// changes the numbers in the test names, but not what is tested.
const std::vector<Scenario>& scenarios() {
    static const std::vector<Scenario> table = {
        {"one failed judge batch makes a partial run that holds the mark",
         [](World& w, Monitor&, MonitorRunRequest&) {
             // Ten posts for each search make 60 in all, enough to split the judging into two
             // batches: 32 posts in the first and 28 in the second.
             w.search = [](const XSearchRequest& r) {
                 return answered(r, postsBelow(r.query, 10, "hiring a designer"));
             };
             // The capture copies the current judge before the assignment replaces it. Calling
             // `w.judge` from inside the lambda instead would call the lambda itself without end.
             w.judge = [inner = w.judge](const RelevanceJudgeRequest& r) {
                 if (r.batchIndex == 0)
                     return RelevanceJudgeResult{false, {}, {}, err("JUDGE_TIMEOUT", "slow"), {}};
                 return inner(r);
             };
         },
         [](World& w, const MonitorRunResult& r) {
             // Batch indexes count from 0 while the activity text counts groups from 1, so failing
             // batch 0 is reported as group 1.
             EXPECT_EQ(details(r, ActivityKind::legFailed, "relevance"),
                       std::vector<std::string>{"Judging group 1 hit a snag: slow"});
             EXPECT_EQ(details(r, ActivityKind::legDone, "relevance"),
                       std::vector<std::string>{"28 posts judged, 32 unjudged (1/2 batches)"});
             EXPECT_TRUE(r.success);
             // One batch did answer, so the run still counts as a success, but its status has to
             // show that 32 of the 60 posts went without a verdict.
             EXPECT_EQ(r.run.status, MonitorRunStatus::partial);
             ASSERT_EQ(r.run.errors.size(), 1u);
             EXPECT_EQ(r.run.errors[0].code, "JUDGE_TIMEOUT");
             EXPECT_EQ(r.run.newPosts, 28);
             EXPECT_EQ(r.run.postsUnjudged, 32);
             // The receipt says that the mark was held, and the store must agree with it: the
             // first run started with no mark and still has none.
             EXPECT_TRUE(r.run.harvestReceipt->hwmHeld);
             EXPECT_FALSE(r.run.harvestReceipt->headHwmAdvanced);
             EXPECT_EQ(w.store->monitor("m1")->lastHarvestedId, std::nullopt)
                 << "the next run sees the unjudged posts again";
             EXPECT_EQ(w.store->run(r.run.id)->status, MonitorRunStatus::partial);
         }},
        {"a judge that skips a post is asked again for it alone",
         [](World& w, Monitor& m, MonitorRunRequest&) {
             // A mark ten minutes before the run makes this an incremental run, which here finds
             // three posts and needs a single batch.
             m.lastHarvestedId = idAt(T0.addingSeconds(-600));
             w.judge = [inner = w.judge](const RelevanceJudgeRequest& r) {
                 RelevanceJudgeResult out = inner(r);
                 // Dropping the second decision leaves the post from two seconds before T0 without
                 // an answer. The size check lets the second ask, which has one post, be answered
                 // in full; with a single decision, `begin() + 1` is the end and must not be
                 // erased.
                 if (r.posts.size() > 1) out.decisions.erase(out.decisions.begin() + 1);
                 return out;
             };
         },
         [](World& w, const MonitorRunResult& r) {
             EXPECT_EQ(batchSizes(w), (std::vector<std::size_t>{3, 1}));
             EXPECT_EQ(w.judged[1].posts[0].postId, idAt(T0.addingSeconds(-2)));
             // The second ask keeps the index of the batch it belongs to, so a judge that looks at
             // `batchIndex` cannot tell the two asks apart.
             EXPECT_EQ(w.judged[1].batchIndex, 0);
             EXPECT_EQ(details(r, ActivityKind::legProgress, "relevance"),
                       std::vector<std::string>{
                           "Asking again for 1 post of group 1 the judge did not answer"});
             EXPECT_EQ(r.run.status, MonitorRunStatus::succeeded);
             EXPECT_EQ(r.run.newPosts, 3);
             // With every post answered in the end, the count is left unset instead of being
             // stored as zero.
             EXPECT_EQ(r.run.postsUnjudged, std::nullopt);
             EXPECT_EQ(w.store->monitor("m1")->lastHarvestedId, idAt(T0.addingSeconds(-1)));
         }},
        {"a post the judge never answers is unjudged: a partial run below the mark",
         [](World& w, Monitor& m, MonitorRunRequest&) {
             m.lastHarvestedId = idAt(T0.addingSeconds(-600));
             w.judge = [inner = w.judge](const RelevanceJudgeRequest& r) {
                 RelevanceJudgeResult out = inner(r);
                 // The decision is removed by post id, not by position, so it goes missing from
                 // both the first ask of three posts and the second ask of one.
                 std::erase_if(out.decisions, [](const RelevanceDecision& d) {
                     return d.postId == idAt(T0.addingSeconds(-2));
                 });
                 // A verdict for a post not asked about counts for nothing.
                 out.decisions.push_back(
                     {idAt(T0.addingSeconds(-2)) + "7", RelevanceJudgment::strong, "fits", {}});
                 return out;
             };
         },
         [](World& w, const MonitorRunResult& r) {
             // One second ask is the limit: the post is still unanswered after it, and no third
             // request follows.
             EXPECT_EQ(batchSizes(w), (std::vector<std::size_t>{3, 1}));
             EXPECT_TRUE(r.success);
             EXPECT_EQ(r.run.status, MonitorRunStatus::partial);
             // The two answered posts are kept. Had the strong verdict for the unknown id been
             // counted, this would be 3 or the unjudged count would be 0.
             EXPECT_EQ(r.run.newPosts, 2);
             EXPECT_EQ(r.run.postsUnjudged, 1);
             ASSERT_EQ(r.run.errors.size(), 1u);
             EXPECT_EQ(r.run.errors[0].code, "RELEVANCE_JUDGE_FAILED");
             EXPECT_EQ(r.run.errors[0].message,
                       "The judge gave no verdict for 1 of 3 posts, even when asked again.");
             // No batch failed as a whole, so the text carries no batch tally such as the "(1/2
             // batches)" of the first scenario.
             EXPECT_EQ(details(r, ActivityKind::legDone, "relevance"),
                       std::vector<std::string>{"2 posts judged, 1 unjudged"});
             EXPECT_EQ(w.store->posts().size(), 2u);
             // The mark stays ten minutes back although two newer posts were stored. Moving it to
             // the newest of them would pass over the unjudged post.
             EXPECT_EQ(w.store->monitor("m1")->lastHarvestedId, idAt(T0.addingSeconds(-600)));
             EXPECT_EQ(w.store->run(r.run.id)->postsUnjudged, 1);
         }},
        {"a failed second ask leaves the posts unjudged and says why",
         [](World& w, Monitor& m, MonitorRunRequest&) {
             m.lastHarvestedId = idAt(T0.addingSeconds(-600));
             w.judge = [inner = w.judge](const RelevanceJudgeRequest& r) {
                 // The number of posts tells the asks apart: the first has three and loses its
                 // last decision below, so the second has exactly one and fails.
                 if (r.posts.size() == 1)
                     return RelevanceJudgeResult{false, {}, {}, err("JUDGE_TIMEOUT", "slow"), {}};
                 RelevanceJudgeResult out = inner(r);
                 out.decisions.pop_back();
                 return out;
             };
         },
         [](World& w, const MonitorRunResult& r) {
             EXPECT_EQ(batchSizes(w), (std::vector<std::size_t>{3, 1}));
             EXPECT_EQ(r.run.status, MonitorRunStatus::partial);
             // The failed second ask adds no error of its own. Its message ends up in brackets
             // within the one error about missing verdicts.
             ASSERT_EQ(r.run.errors.size(), 1u);
             EXPECT_EQ(r.run.errors[0].message,
                       "The judge gave no verdict for 1 of 3 posts, even when asked again (slow).");
             EXPECT_EQ(w.store->monitor("m1")->lastHarvestedId, idAt(T0.addingSeconds(-600)));
         }},
        {"every judge batch failing fails the run, the last error deciding the code",
         [](World& w, Monitor&, MonitorRunRequest&) {
             w.search = [](const XSearchRequest& r) {
                 return answered(r, postsBelow(r.query, 10, "hiring a designer"));
             };
             w.judge = [](const RelevanceJudgeRequest& r) {
                 if (r.batchIndex == 0)
                     return RelevanceJudgeResult{false, {}, {}, err("JUDGE_TIMEOUT", "slow"), {}};
                 // A failure without an error is allowed. It is shown as "unknown" in the
                 // activity, and as the last failure it gives the run the general code, not the
                 // JUDGE_TIMEOUT of the first batch.
                 return RelevanceJudgeResult{false, {}, {}, std::nullopt, {}};
             };
         },
         [](World& w, const MonitorRunResult& r) {
             EXPECT_FALSE(r.success);
             EXPECT_EQ(r.error->code, "RELEVANCE_JUDGE_FAILED");
             EXPECT_EQ(details(r, ActivityKind::legFailed, "relevance"),
                       (std::vector<std::string>{"Judging group 1 hit a snag: slow",
                                                 "Judging group 2 hit a snag: unknown",
                                                 "Relevance judgment failed."}));
             // The failed run still leaves a record with the 60 posts the searches returned, while
             // the mark remains unset, so a later run can fetch them again.
             auto stored = w.store->run(r.run.id);
             EXPECT_EQ(stored->status, MonitorRunStatus::failed);
             EXPECT_EQ(stored->postsReturned, 60);
             EXPECT_EQ(w.store->monitor("m1")->lastHarvestedId, std::nullopt);
             EXPECT_FALSE(
                 std::filesystem::exists(w.home.root() / "Logs/runs" / (r.run.id + ".json")));
         }},
    };
    return table;
}

class MonitorRunnerJudgingScenario : public ::testing::TestWithParam<std::size_t> {};

TEST_P(MonitorRunnerJudgingScenario, Runs) {
    runScenario(scenarios()[GetParam()]);
}

// The range stops before its end, so five rows give the indexes 0 to 4, and a new row gets its own
// test with no change here.
INSTANTIATE_TEST_SUITE_P(Table, MonitorRunnerJudgingScenario,
                         ::testing::Range<std::size_t>(0, scenarios().size()));

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry
