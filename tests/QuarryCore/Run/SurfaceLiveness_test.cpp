/*
 * Fixes how a job snapshot, a cached run and a read cursor combine into the liveness of one
 * surface, and how a summary counts such projections. A live job makes the state running; without
 * one, an unread cached run gives unread, and otherwise the surface is idle. The unread flag is
 * worked out apart from the state, so a running surface can carry it too. The fixtures share one
 * surface and one completion time, which lets cursors and runs match exactly.
 */
#include <gtest/gtest.h>

#include "QuarryCore/JSON/CoreJSON.h"
#include "QuarryCore/Run/ReadDerivation.h"
#include "QuarryCore/Run/SurfaceLivenessSummary.h"
#include "tests/support/RoundTrip.h"

// A namespace of its own: its helper names repeat those of the folder's other test files.
namespace quarry::surfacelivenesstests {
namespace {
namespace QUARRY_UNIT {

const SurfaceKey surface{"search:a"};
const Timestamp done = Timestamp::fromSeconds(5000);

// Each call returns equal content, so a result id derived from one call also fits the run passed
// to project() from another.
CachedRun cachedRun() {
    return CachedRun{
        surface, RefreshDepth::quick, "h",         "a",
        1,       "grok-build",        RunResult{}, RunReceipts{0, 0, 0, 0, 0, false, {}, {}},
        done};
}

JobSnapshot snapshot(JobPhase phase) {
    return JobSnapshot{"J-1", surface, phase, std::nullopt, std::nullopt, std::nullopt, {}, {}, 0};
}

TEST(SurfaceLiveness, ProjectionByPhaseAndCachedRun) {
    auto idle =
        SurfaceLivenessProjection::project(surface, std::nullopt, std::nullopt, std::nullopt);
    EXPECT_EQ(idle, (SurfaceLivenessProjection{surface, SurfaceLivenessState::idle, std::nullopt,
                                               std::nullopt, std::nullopt, false}));
    // Absent optionals are dropped from the JSON, leaving three keys for an idle surface.
    EXPECT_EQ(testing::topLevelKeys(idle),
              (std::vector<std::string>{"state", "surface", "unread"}));
    testing::expectRoundTrip(idle, "idle");

    // Without a cursor, a cached run counts as unread.
    auto unread =
        SurfaceLivenessProjection::project(surface, std::nullopt, cachedRun(), std::nullopt);
    EXPECT_EQ(unread.state, SurfaceLivenessState::unread);
    EXPECT_TRUE(unread.unread);
    EXPECT_EQ(unread.completedAt, done);

    // Built from the run's own completion time and result id, so the run counts as read and the
    // phase alone decides the state below.
    ReadCursor seen{surface, done, ReadDerivation::resultId(cachedRun())};
    // Going through allCases brings a newly added phase under this check automatically.
    for (JobPhase phase : allCases<JobPhase>()) {
        auto p = SurfaceLivenessProjection::project(surface, snapshot(phase), cachedRun(), seen);
        if (isLive(phase)) {
            EXPECT_EQ(p.state, SurfaceLivenessState::running) << rawValue(phase);
            EXPECT_EQ(p.jobId, "J-1");
            EXPECT_EQ(p.phase, phase);
        } else {
            EXPECT_EQ(p.state, SurfaceLivenessState::idle) << rawValue(phase);
            // A job that is no longer live leaves no trace: its id and phase are dropped although
            // a snapshot was passed.
            EXPECT_EQ(p.jobId, std::nullopt);
            EXPECT_EQ(p.phase, std::nullopt);
        }
        EXPECT_FALSE(p.unread);
    }

    // Later than the run and holding the same result id, yet for another surface, so it must not
    // mark this one as read.
    ReadCursor elsewhere{SurfaceKey{"search:b"}, done + std::chrono::hours(9), seen.lastResultId};
    EXPECT_EQ(
        SurfaceLivenessProjection::project(surface, std::nullopt, cachedRun(), elsewhere).state,
        SurfaceLivenessState::unread);
}

TEST(SurfaceLiveness, SummaryCounts) {
    // Running takes precedence in the state, but the flag still reports the unread result.
    auto runningUnread = SurfaceLivenessProjection::project(surface, snapshot(JobPhase::queued),
                                                            cachedRun(), std::nullopt);
    EXPECT_EQ(runningUnread.state, SurfaceLivenessState::running);
    EXPECT_TRUE(runningUnread.unread);
    // One surface can add to both totals, so the counts may sum to more than the number of
    // surfaces.
    auto one = SurfaceLivenessSummary::make({runningUnread});
    EXPECT_EQ(one.runningCount, 1);
    EXPECT_EQ(one.unreadCount, 1);

    auto empty = SurfaceLivenessSummary::make({});
    EXPECT_TRUE(empty.surfaces.empty());
    EXPECT_EQ(empty.runningCount, 0);
    EXPECT_EQ(empty.unreadCount, 0);

    // Decoding keeps the stored counts and does not recompute them from the surfaces: 7 stands
    // beside a single surface.
    auto v = CoreJSON::toValue(one);
    v.as_object()["runningCount"] = 7;
    EXPECT_EQ(CoreJSON::fromValue<SurfaceLivenessSummary>(v).runningCount, 7);
    v.as_object().erase("unreadCount");
    EXPECT_THROW(CoreJSON::fromValue<SurfaceLivenessSummary>(v), json::DecodeError);
    EXPECT_THROW(CoreJSON::decode<SurfaceLivenessState>(R"("Running")"), json::DecodeError);
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry::surfacelivenesstests
