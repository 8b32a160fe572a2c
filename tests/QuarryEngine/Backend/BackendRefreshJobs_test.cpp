#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "QuarryCore/JSON/CoreJSON.h"
#include "QuarryCore/Run/JobPhase.h"
#include "QuarryCore/Run/RunDefinitionHasher.h"
#include "QuarryCore/Run/RunScheduleRequest.h"
#include "QuarryEngine/Backend/MonitorService.h"
#include "QuarryEngine/Backend/QuarryBackend.h"
#include "tests/QuarryEngine/Backend/BackendFixture.h"
#include "tests/QuarryEngine/Backend/BackendWorld.h"
#include "tests/QuarryEngine/GrokService/GrokServiceSupport.h"

namespace quarry {
namespace {
namespace QUARRY_UNIT {

using testing::createRequest;
using testing::sinceEpoch;
using namespace std::chrono_literals;

// Two posts as the warm agent returns them for every search prompt; alice's reads as a fit to
// the fake judge.
std::string twoPosts(const std::string& fit, const std::string& miss) {
    return R"({"posts":[{"handle":"@alice","accountId":"111","text":"looking for a designer","url":"https://x.com/alice/status/)" +
           fit +
           R"("},{"handle":"@bob","accountId":"222","text":"nice weather","url":"https://x.com/bob/status/)" +
           miss + R"("}],"sampled":2})";
}

RunRequest searchRequest(const std::string& surfaceQuery, const std::string& query) {
    return RunRequest{SurfaceKey::search(surfaceQuery), RefreshDepth::quick,
                      RunParams::searchParams({query, 5})};
}

// Every poll of a job, each after the cursor the previous one returned, until the job ends.
struct Joined {
    JobSnapshot last;
    std::vector<RunActivityEvent> events;
    int polls = 0;
};

Joined join(const QuarryBackend& backend, const std::string& jobId,
            std::chrono::seconds limit = 60s) {
    Joined out{};
    std::int64_t cursor = 0;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        auto snapshot = backend.monitors().getRun(jobId, cursor);
        ++out.polls;
        if (!snapshot) {
            ADD_FAILURE() << "no job " << jobId;
            return out;
        }
        for (const auto& event : snapshot->activitySince) {
            EXPECT_GT(event.seq, cursor) << "an event at or before the cursor came back";
            out.events.push_back(event);
        }
        cursor = snapshot->nextCursor;
        out.last = *snapshot;
        if (!isLive(snapshot->phase)) return out;
        if (std::chrono::steady_clock::now() > deadline) {
            ADD_FAILURE() << "job " << jobId << " still " << CoreJSON::string(snapshot->phase);
            return out;
        }
        std::this_thread::sleep_for(20ms);
    }
}

// Waits until the job's search has been handed to Grok.
void awaitSearchStarted(const QuarryBackend& backend, const std::string& jobId) {
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (std::chrono::steady_clock::now() < deadline) {
        auto snapshot = backend.monitors().getRun(jobId, 0);
        ASSERT_TRUE(snapshot);
        for (const auto& event : snapshot->activitySince)
            if (event.kind == ActivityKind::legStarted) return;
        std::this_thread::sleep_for(20ms);
    }
    FAIL() << "the search of " << jobId << " never started";
}

// The shared world under a suite name of this file's own.
struct RefreshWorld : BackendWorld {};

TEST_F(RefreshWorld, RefreshJobsRunThroughGrokAndTheirPolledEventsAreCompleteAndInOrder) {
    answerEverySearch(twoPosts(testing::freshPostId(600), testing::freshPostId(900)));
    struct Case {
        RunRequest request;
        std::string hash; // what the job is stored with
        bool changed;     // against the definition its surface has now
    };
    const std::vector<Case> cases{
        // The query's surrounding blanks take no part in the definition.
        {searchRequest("crm tools", "  crm tools \n"),
         RunDefinitionHasher::fingerprint("crm tools").hash, false},
        // The surface now names another search than the one the run was made from.
        {searchRequest("crm", "crm tools"), RunDefinitionHasher::fingerprint("crm tools").hash,
         true},
        // Without search parameters the runner searches the surface's text; nothing to compare.
        {RunRequest{SurfaceKey::search("crm suites"), RefreshDepth::quick, RunParams::empty()},
         "unknown", false},
    };
    // All three at once: the scheduler runs three jobs side by side.
    std::vector<std::string> ids;
    for (const auto& c : cases) {
        const JobSnapshot started = backend->monitors().startRun(c.request, false, std::nullopt);
        EXPECT_EQ(started.surface, c.request.surface);
        EXPECT_EQ(started.error, std::nullopt);
        ids.push_back(started.jobId);
    }
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.request.surface.rawValue);
        const Joined joined = join(*backend, ids[i]);
        ASSERT_EQ(joined.last.phase, JobPhase::done) << CoreJSON::string(joined.last);
        ASSERT_TRUE(joined.last.result);
        EXPECT_EQ(joined.last.result->search.size(), 2u);
        ASSERT_TRUE(joined.last.receipts);
        EXPECT_EQ(joined.last.receipts->legsSucceeded, 1);
        // Polled piecemeal, the events still run 1, 2, 3... with none lost or repeated.
        ASSERT_FALSE(joined.events.empty());
        for (std::size_t n = 0; n < joined.events.size(); ++n)
            EXPECT_EQ(joined.events[n].seq, static_cast<std::int64_t>(n + 1));
        const std::int64_t cursor = joined.last.nextCursor;
        EXPECT_EQ(cursor, joined.events.back().seq);
        const auto after = backend->monitors().getRun(ids[i], cursor);
        ASSERT_TRUE(after);
        EXPECT_TRUE(after->activitySince.empty());
        EXPECT_EQ(after->nextCursor, cursor);
        EXPECT_EQ(backend->monitors().getRun(ids[i], cursor - 2)->activitySince.size(), 2u);

        const auto cached = backend->monitors().runResult(c.request.surface);
        ASSERT_TRUE(cached);
        EXPECT_EQ(cached->definitionHash, c.hash);
        EXPECT_EQ(cached->model, "grok-build");
        EXPECT_EQ(cached->result, *joined.last.result);
        EXPECT_EQ(backend->monitors().isCachedRunDefinitionChanged(*cached), c.changed);
        // The surface, in the caller's text, now answers with its cached run.
        const auto bySurface =
            backend->monitors().getRun("  " + c.request.surface.rawValue + "\n", 0);
        ASSERT_TRUE(bySurface);
        EXPECT_EQ(bySurface->jobId, "cached:" + c.request.surface.rawValue);
        EXPECT_EQ(bySurface->result, cached->result);
        // Nothing is active any more: there is nothing to cancel on the surface.
        EXPECT_FALSE(backend->monitors().cancelRun(c.request.surface.rawValue));
    }
    // The searches went to the warm agent, one prompt each, with the trimmed query.
    EXPECT_EQ(smokeRuns(), 0u);

    // A later process reads the cached runs back from run-cache.json and judges them alike.
    const QuarryBackend later(f.configuration);
    for (const auto& c : cases) {
        const auto cached = later.monitors().runResult(c.request.surface);
        ASSERT_TRUE(cached) << c.request.surface.rawValue;
        EXPECT_EQ(CoreJSON::string(*cached),
                  CoreJSON::string(*backend->monitors().runResult(c.request.surface)));
        EXPECT_EQ(later.monitors().isCachedRunDefinitionChanged(*cached), c.changed);
    }

    // Marked read, a surface has no unread result; one never marked still has.
    const SurfaceKey read = cases[0].request.surface, unread = cases[1].request.surface;
    const auto marked = backend->monitors().markRunRead(read, Timestamp::now());
    ASSERT_TRUE(marked);
    EXPECT_EQ(backend->monitors().readCursor(read), marked);
    EXPECT_FALSE(backend->monitors().readCursor(unread));
    const auto liveness =
        backend->monitors().runLiveness({read, unread, SurfaceKey::search("never run")});
    ASSERT_EQ(liveness.surfaces.size(), 3u);
    EXPECT_FALSE(liveness.surfaces[0].unread);
    EXPECT_TRUE(liveness.surfaces[1].unread);
    EXPECT_EQ(liveness.surfaces[1].completedAt, backend->monitors().runResult(unread)->completedAt);
    EXPECT_EQ(liveness.surfaces[2].completedAt, std::nullopt);
    EXPECT_EQ(liveness.runningCount, 0);
    EXPECT_EQ(liveness.unreadCount, 1);
}

TEST_F(RefreshWorld, ARefreshJobIsCancelledOrTimedOutWhileGrokNeverAnswers) {
    // Every agent started from now on sends one chunk and never ends its turn.
    peer.set("ACP_PEER_SCENARIO", "hang-turn");
    const RunRequest slow = searchRequest("slow leads", "slow leads");
    const JobSnapshot started = backend->monitors().startRun(slow, false, std::nullopt);
    awaitSearchStarted(*backend, started.jobId);
    // A second start without superseding is served by the job already running.
    EXPECT_EQ(backend->monitors().startRun(slow, false, std::nullopt).jobId, started.jobId);

    const auto cancelled = backend->monitors().cancelRun(" search:slow leads ");
    ASSERT_TRUE(cancelled);
    EXPECT_EQ(cancelled->jobId, started.jobId);
    EXPECT_EQ(cancelled->phase, JobPhase::cancelled);
    ASSERT_TRUE(cancelled->error);
    EXPECT_EQ(cancelled->error->code, "RUN_CANCELLED");
    EXPECT_EQ(backend->monitors().getRun(started.jobId, 0)->phase, JobPhase::cancelled);
    // No job is active on the surface and it has no cached run.
    EXPECT_FALSE(backend->monitors().cancelRun("search:slow leads"));
    EXPECT_FALSE(backend->monitors().getRun("search:slow leads", 0));
    EXPECT_FALSE(backend->monitors().runResult(slow.surface));

    // The time-out is the caller's: the job fails after it, whatever Grok does.
    const JobSnapshot timed =
        backend->monitors().startRun(searchRequest("slower leads", "slower leads"), false, 0.5);
    const Joined joined = join(*backend, timed.jobId, 30s);
    EXPECT_EQ(joined.last.phase, JobPhase::failed);
    ASSERT_TRUE(joined.last.error);
    EXPECT_EQ(joined.last.error->code, "RUN_TIMEOUT");
    EXPECT_FALSE(backend->monitors().runResult(SurfaceKey::search("slower leads")));

    // The cancel and the time-out reached the Grok turns: every agent was stopped (the timed
    // job's may not have started in its half second), and their workers left the pool. The
    // timer fails the job without waiting for its runner, which leaves the pool as it winds
    // down, so a loaded machine may see its worker there for a moment.
    const auto windDown = std::chrono::steady_clock::now() + 30s;
    while (pool->count() != 0 && std::chrono::steady_clock::now() < windDown)
        std::this_thread::sleep_for(10ms);
    const auto agents = testing::agentStarts(fakeGrok);
    EXPECT_FALSE(agents.empty());
    EXPECT_TRUE(testing::allGone(agents));
    EXPECT_EQ(pool->count(), 0u);
}

TEST_F(RefreshWorld, ADuePrefetchScheduleStartsItsJobAndIsMarkedFired) {
    answerEverySearch(twoPosts(testing::freshPostId(600), testing::freshPostId(900)));
    // Whole seconds, as run-schedules.json keeps them.
    const Timestamp now = Timestamp::fromSeconds(Timestamp::now().floorSeconds());
    const auto scheduled = backend->monitors().scheduleRun(
        RunScheduleRequest::make(SurfaceKey::search("coffee"), RefreshDepth::quick,
                                 RunParams::searchParams({" coffee roaster ", 5}),
                                 RunScheduleCadence::daily, 9, 0, "UTC", true, false),
        now);
    ASSERT_TRUE(scheduled.success) << scheduled.message;
    backend->monitors().scheduleRun(
        RunScheduleRequest::make(SurfaceKey::search("tea"), RefreshDepth::quick,
                                 RunParams::searchParams({"tea", 5}), RunScheduleCadence::daily, 9,
                                 0, "UTC", false, false),
        now);
    ASSERT_EQ(backend->monitors().listRunSchedules().schedules.size(), 2u);

    // Nothing is due yet.
    EXPECT_TRUE(backend->monitors().fireDueSchedules(now).fired.empty());

    const Timestamp later = now.addingSeconds(2 * 86400);
    const RunScheduleResult fired = backend->monitors().fireDueSchedules(later);
    EXPECT_TRUE(fired.success);
    EXPECT_EQ(fired.operation, "fireDue");
    ASSERT_EQ(fired.fired.size(), 1u) << "the disabled schedule never fires";
    EXPECT_EQ(fired.fired[0].surface, SurfaceKey::search("coffee"));
    const Joined joined = join(*backend, fired.fired[0].jobId);
    ASSERT_EQ(joined.last.phase, JobPhase::done) << CoreJSON::string(joined.last);
    const auto cached = backend->monitors().runResult(SurfaceKey::search("coffee"));
    ASSERT_TRUE(cached);
    EXPECT_EQ(cached->definitionHash, RunDefinitionHasher::fingerprint("coffee roaster").hash);
    EXPECT_EQ(cached->definitionSummary, "coffee roaster");

    // Marked fired in run-schedules.json: the next slot counts from the fire, and a second pass
    // at the same moment starts nothing.
    const QuarryBackend again(f.configuration);
    std::optional<RunSchedule> coffee;
    for (const auto& s : again.monitors().listRunSchedules().schedules)
        if (s.surface() == SurfaceKey::search("coffee")) coffee = s;
    ASSERT_TRUE(coffee);
    EXPECT_EQ(coffee->lastFiredAt, later);
    EXPECT_GT(coffee->nextFireAt, later);
    EXPECT_TRUE(backend->monitors().fireDueSchedules(later).fired.empty());
}

TEST_F(RefreshWorld, TheFireDuePassRunsTheDueMonitorAndItsRunLands) {
    answerEverySearch(twoPosts(testing::freshPostId(600), testing::freshPostId(900)));
    auto due = createRequest("Designers");
    due.operators = "designer";
    ASSERT_TRUE(backend->monitors().monitorCreate(due, sinceEpoch(1)).persisted);
    auto manual = createRequest("By hand", "hiring engineers");
    manual.schedule.kind = MonitorScheduleKind::manual;
    ASSERT_TRUE(backend->monitors().monitorCreate(manual, sinceEpoch(2)).persisted);

    // A pass whose model could reach the command line as an option starts nothing.
    const MonitorScheduleResult refused = backend->monitors().monitorSchedule(
        {MonitorScheduleAction::fireDue, "--yolo", false, 0}, sinceEpoch(3));
    EXPECT_FALSE(refused.success);
    EXPECT_TRUE(refused.runs.empty());
    EXPECT_TRUE(backend->monitors().monitorRunList(std::nullopt).runs.empty());
    EXPECT_TRUE(fakeGrok.entries().empty());

    const Timestamp now = Timestamp::now();
    const MonitorScheduleResult pass = backend->monitors().monitorSchedule(
        {MonitorScheduleAction::fireDue, "grok-build", false, 0}, now);
    ASSERT_TRUE(pass.success) << pass.message;
    ASSERT_EQ(pass.runs.size(), 1u) << "the manual monitor never fires";
    const ScheduledMonitorRun& ran = pass.runs[0];
    EXPECT_EQ(ran.monitorId, "monitor-designers");
    ASSERT_TRUE(ran.result.success) << CoreJSON::string(ran.result);
    EXPECT_TRUE(pass.message.starts_with("fired 1 due monitor;")) << pass.message;

    // The run is stored and its caught posts are in the feed, judged by the judge service.
    const auto runs = backend->monitors().monitorRunList("monitor-designers").runs;
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].id, ran.result.run.id);
    EXPECT_FALSE(judge.requests().empty());
    const MonitorFeedResult feed = backend->monitors().monitorFeed(
        {"monitor-designers", MonitorFeedMatch::strong, MonitorFeedSort::newest, false, false,
         std::nullopt, std::nullopt, false, false});
    EXPECT_EQ(feed.unseenAll, 1);

    // Just run, the monitor is no longer due: the next pass fires nothing.
    const MonitorScheduleResult next = backend->monitors().monitorSchedule(
        {MonitorScheduleAction::fireDue, "grok-build", false, 0}, now);
    EXPECT_TRUE(next.success);
    EXPECT_TRUE(next.runs.empty());
    EXPECT_EQ(backend->monitors().monitorRunList(std::nullopt).runs.size(), 1u);
    const MonitorScheduleResult listed = backend->monitors().monitorSchedule(
        {MonitorScheduleAction::list, "grok-build", false, 0}, now);
    ASSERT_EQ(listed.schedules.size(), 2u);
    for (const auto& s : listed.schedules) EXPECT_FALSE(s.due) << s.monitorId;
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry
