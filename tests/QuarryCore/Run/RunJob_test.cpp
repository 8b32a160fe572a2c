#include <gtest/gtest.h>

#include "QuarryCore/JSON/CoreJSON.h"
#include "QuarryCore/Run/RunJob.h"
#include "QuarryCore/Run/RunLeg.h"
#include "tests/support/RoundTrip.h"

namespace quarry {
namespace {
namespace QUARRY_UNIT {

RunActivityEvent event(std::int64_t seq) {
    return RunActivityEvent{seq,
                            Timestamp::fromSeconds(1000 + seq),
                            ActivityKind::phaseChanged,
                            std::nullopt,
                            std::nullopt,
                            "queued",
                            std::nullopt,
                            std::nullopt};
}

RunJob job(std::int64_t events, JobPhase phase = JobPhase::searching) {
    RunJob j{"3F2504E0-4F89-11D3-9A0C-0305E82C3301",
             SurfaceKey::search("rust"),
             RunRequest{SurfaceKey::search("rust"), RefreshDepth::quick,
                        RunParams::searchParams({"rust", 10})},
             Timestamp::fromSeconds(1000),
             1,
             phase};
    for (std::int64_t i = 1; i <= events; ++i) j.activity.push_back(event(i));
    j.partials.push_back(
        RunPartial{"p-1", "search:rust", RunResult{}, Timestamp::fromSeconds(1003)});
    return j;
}

TEST(RunJob, SnapshotFollowsTheCursorRule) {
    struct Row {
        std::int64_t since;
        std::vector<std::int64_t> seqs;
        std::int64_t next;
    };
    const std::vector<Row> rows{
        {0, {1, 2, 3, 4, 5}, 5}, {3, {4, 5}, 5}, {5, {}, 5}, {9, {}, 5}, {-2, {1, 2, 3, 4, 5}, 5}};
    const RunJob five = job(5);
    for (const auto& row : rows) {
        JobSnapshot s = five.snapshot(row.since);
        std::vector<std::int64_t> seqs;
        for (const auto& e : s.activitySince) seqs.push_back(e.seq);
        EXPECT_EQ(seqs, row.seqs) << row.since;
        EXPECT_EQ(s.nextCursor, row.next) << row.since;
        EXPECT_EQ(s.partials, five.partials) << "partials are never cut";
    }
    const RunJob none = job(0, JobPhase::failed);
    for (std::int64_t since : {0, 7, -1}) EXPECT_EQ(none.snapshot(since).nextCursor, since);
}

TEST(RunJob, SnapshotCopiesTheJobState) {
    RunJob done = job(2, JobPhase::done);
    done.completedAt = Timestamp::fromSeconds(2000);
    done.usableAt = Timestamp::fromSeconds(1500);
    done.cachedResult = RunResult{};
    done.receipts = RunReceipts{1, 0, 1, 0, 0, false, {}, {{"effortSummary", "x"}}};
    JobSnapshot s = done.snapshot(1);
    EXPECT_EQ(s.jobId, done.jobId);
    EXPECT_EQ(s.surface, done.surface);
    EXPECT_EQ(s.phase, JobPhase::done);
    EXPECT_EQ(s.usableAt, done.usableAt);
    EXPECT_EQ(s.completedAt, done.completedAt);
    EXPECT_EQ(s.result, done.cachedResult);
    EXPECT_EQ(s.receipts, done.receipts);
    EXPECT_EQ(s.error, std::nullopt);
    testing::expectRoundTrip(done, "ended job");
    testing::expectRoundTrip(s, "ended snapshot");
}

TEST(RunJob, JSONOfLiveSnapshotAndStrictLists) {
    JobSnapshot live = job(0).snapshot(0);
    EXPECT_EQ(testing::topLevelKeys(live),
              (std::vector<std::string>{"activitySince", "jobId", "nextCursor", "partials", "phase",
                                        "surface"}));
    auto v = CoreJSON::toValue(live);
    v.as_object()["result"] = nullptr;
    EXPECT_EQ(CoreJSON::fromValue<JobSnapshot>(v).result, std::nullopt);
    v.as_object().erase("partials");
    EXPECT_THROW(CoreJSON::fromValue<JobSnapshot>(v), json::DecodeError);

    auto jv = CoreJSON::toValue(job(1));
    jv.as_object().erase("partials");
    EXPECT_THROW(CoreJSON::fromValue<RunJob>(jv), json::DecodeError);

    RunLeg leg = CoreJSON::decode<RunLeg>(R"({"id":"l","kind":"search"})");
    EXPECT_EQ(leg, (RunLeg{"l", "search", std::nullopt, std::nullopt, std::nullopt}));
    testing::expectRoundTrip(RunLeg{"l", "search", "search:x", "x", 12.5}, "full leg");
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry
