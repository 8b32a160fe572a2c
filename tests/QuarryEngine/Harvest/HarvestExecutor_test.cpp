/*
 * Runs HarvestExecutor against scripted searches and checks which planned calls it makes, in what
 * order, and what its outcome, log lines and activity events say afterwards. Most tests build a
 * Harness, fill its script, and hand a request built around a list of planned calls to a new
 * executor, whose callbacks write into the Harness for the test to inspect. Clock, sleep and
 * jitter are replaced there, so retry waits are recorded instead of waited out. The script has to
 * be filled before execute runs, and a cache set before executor() is called. The concurrency test
 * does without the Harness, whose plain containers take no lock.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <mutex>
#include <thread>

#include "QuarryCore/Post/Snowflake.h"
#include "QuarryEngine/Grok/FleetGrokSemaphore.h"
#include "QuarryEngine/Harvest/HarvestExecutor.h"
#include "QuarryEngine/Harvest/HarvestPlanner.h"
#include "tests/support/TemporaryHome.h"

namespace quarry {
namespace {
namespace QUARRY_UNIT {

namespace fs = std::filesystem;
using Calls = std::vector<HarvestCall>;

const Timestamp runTime = Timestamp::fromSeconds(1740830400); // 2025-03-01T12:00:00Z

// The id goes into the URL and the text but into no id field; the URL is where newestSnowflakeId
// looks for it.
XPost post(const std::string& id) {
    XPost p{};
    p.handle = "someone";
    p.text = "post " + id;
    p.url = "https://x.com/someone/status/" + id;
    return p;
}

// n posts with 19-digit ids counting down from `first`.
std::vector<XPost> posts(int n, std::int64_t first = 1900000000000000000) {
    // Counting down puts the newest post first, so the newest id of a list equals `first`. Two
    // lists with the same start share their ids.
    std::vector<XPost> out;
    for (int i = 0; i < n; ++i) out.push_back(post(std::to_string(first - i)));
    return out;
}

// Query and model stay empty here; ScriptedSearch fills in the query when it hands the result out.
// The closing "grok" is what the summary test reads back as harvestBackend.
XSearchResult found(std::vector<XPost> p) {
    return XSearchResult{true, "", "", std::move(p), {}, {}, {}, {}, "grok"};
}

// Covers three kinds of failure: true gives an error marked retryable, false an error that is not,
// and nullopt a failure with no error envelope at all.
XSearchResult failed(std::optional<bool> retryable) {
    std::optional<ErrorEnvelope> error;
    if (retryable) error = ErrorEnvelope{"GROK_TIMEOUT", "slow", {}, {}, false, *retryable, {}, {}};
    return XSearchResult{false, "", "", {}, {}, {}, {}, error, {}};
}

// Answers each search with the next scripted result (an empty success once the script is
// used up) and records what it was asked and how many slots were taken meanwhile.
struct ScriptedSearch {
    std::deque<XSearchResult> script;
    std::vector<XSearchRequest> requests;
    std::vector<std::int64_t> slotsInUse;
    // While this is null no slot counts are recorded; the Harness constructor points it at its own
    // semaphore.
    FleetGrokSemaphore* semaphore = nullptr;
    // Sent in full to the sink on each search, before the result is returned.
    std::vector<ACPTurnEvent> stream;

    // The returned function captures `this`, so the ScriptedSearch must stay where it is and
    // outlive any executor that holds the function.
    HarvestExecutor::SearchFunction function() {
        return [this](const XSearchRequest& request, const HarvestExecutor::TurnEventSink& sink,
                      std::stop_token) {
            // Recorded before the script is consulted, so the list counts each try, retries and
            // unscripted searches included.
            requests.push_back(request);
            if (semaphore) slotsInUse.push_back(semaphore->inflight());
            if (sink)
                for (const auto& e : stream) sink(e);
            if (script.empty()) return found({});
            auto next = script.front();
            script.pop_front();
            // The scripted result was built without knowing the call, so it takes over the query
            // it is now answering.
            next.query = request.query;
            return next;
        };
    }
};

// Holds everything an executor borrows: the semaphore by pointer, and the callbacks through a
// captured `this`. It therefore has to stay in place while an executor or a request made from it
// is in use.
struct Harness {
    testing::TemporaryHome home;
    // With a single slot, a slot kept during a retry wait would show up as 1 in
    // slotsWhileSleeping.
    FleetGrokSemaphore semaphore{1};
    ScriptedSearch search;
    std::vector<double> sleeps;
    std::vector<std::int64_t> slotsWhileSleeping;
    std::vector<std::string> lines;
    std::vector<RunActivityEvent> events;
    std::vector<std::pair<ACPTurnEvent, std::string>> grokEvents;
    // This is 100 seconds after runTime, so a test can tell a stamp taken from the clock (events)
    // from one taken from the request's `now` (pending slices).
    Timestamp clock = Timestamp::fromSeconds(1740830500);
    // Null unless a test sets it, which gives a run without a cache. It is handed over in
    // executor(), so setting it later does not reach an executor already made.
    std::shared_ptr<HarvestCacheStore> cache;

    Harness() { search.semaphore = &semaphore; }

    // Each call builds a new executor, so between two runs of one Harness results can carry over
    // only through the shared cache.
    HarvestExecutor executor() {
        HarvestExecutor::Environment env;
        env.clock = [this] { return clock; };
        // Returns at once and notes how many slots are taken at that moment, which is how the
        // retry test sees that none is held during a wait.
        env.sleep = [this](std::chrono::duration<double> d) {
            sleeps.push_back(d.count());
            slotsWhileSleeping.push_back(semaphore.inflight());
        };
        // A constant in place of a random value, so the waits can be compared exactly.
        env.jitter = [] { return 0.5; };
        env.semaphore = &semaphore;
        env.log = [this](const std::string& line) { lines.push_back(line); };
        // The searches run in Scratch of the support folder handed in.
        return HarvestExecutor(search.function(), cache, home.root(), env);
    }

    // Slices are passed apart from the calls: `planned` must already contain the slice calls,
    // while `slices` tells the executor which of them are retries and how often they have failed.
    HarvestExecutor::Request request(Calls planned, std::vector<HarvestSlice> slices = {}) {
        HarvestExecutor::Request r;
        r.operators = "ai OR ml";
        r.plannedCalls = std::move(planned);
        r.pendingSlices = std::move(slices);
        r.monitorId = "m1";
        r.model = "grok-4";
        r.fresh = true;
        r.harvestMaxTurns = 6;
        r.cadenceBucket = 7;
        r.cacheTTLSeconds = 3600;
        r.now = runTime;
        r.emitActivity = [this](const RunActivityEvent& e) { events.push_back(e); };
        r.emitGrok = [this](const ACPTurnEvent& e, std::string_view label) {
            // The label arrives as a view, so it is copied into a string that can be kept after
            // the callback returns.
            grokEvents.emplace_back(e, std::string(label));
        };
        return r;
    }

    std::vector<std::string> details() const {
        std::vector<std::string> out;
        for (const auto& e : events) out.push_back(e.detail);
        return out;
    }
};

// Gives eight calls of 10 posts: a head without any id bound, then seven rungs that carry a max_id
// but no since_id.
Calls windowPlan() {
    return HarvestPlanner::plan("ai OR ml", HarvestPlanner::Window{}, runTime, 10, 8);
}

// Each call of this plan carries `hwm` as its since_id, which lets a failed call be kept as a
// pending slice. The number of rungs depends on how old `hwm` is.
Calls incrementalPlan(const std::string& hwm) {
    return HarvestPlanner::plan("ai OR ml", HarvestPlanner::Incremental{hwm}, runTime, 10, 8);
}

TEST(HarvestExecutor, NothingPlannedDoesNothing) {
    Harness h;
    auto outcome = h.executor().execute(h.request({}));
    EXPECT_EQ(outcome, HarvestExecutor::Outcome{});
    EXPECT_TRUE(h.search.requests.empty());
    EXPECT_TRUE(h.lines.empty());
    EXPECT_TRUE(h.events.empty());
}

// A call leads to the next one only if it returned at least its limit of 10 posts. With counts 10,
// 10, 4 the third call falls short, so three of the eight planned calls run.
TEST(HarvestExecutor, DescendsOnlyWhileEachCallComesBackFull) {
    struct Case {
        const char* what;
        std::vector<int> postCounts;
        std::size_t planned;
        std::size_t executed;
    };
    const Case cases[] = {
        {"head not full", {9}, 8, 1},
        {"head empty", {0}, 8, 1},
        {"full, full, then short", {10, 10, 4}, 8, 3},
        {"more than the limit counts as full", {12, 10, 10, 10, 0}, 8, 5},
        {"every call full stops at the plan's end", {10, 10, 10, 10, 10, 10, 10, 10, 10}, 8, 8},
        {"a plan of one call", {10}, 1, 1},
    };
    for (const auto& c : cases) {
        Harness h;
        for (int n : c.postCounts) h.search.script.push_back(found(posts(n)));
        Calls plan = windowPlan();
        // Cuts the eight-call plan down to the case's length; a length of 1 leaves just the head.
        plan.resize(c.planned);
        auto outcome = h.executor().execute(h.request(plan));
        EXPECT_EQ(outcome.executedCallCount, static_cast<std::int64_t>(c.executed)) << c.what;
        EXPECT_EQ(outcome.plannedCallCount, static_cast<std::int64_t>(c.planned)) << c.what;
        // Has to be an ASSERT, because the loop below indexes the requests and the rung outcomes
        // up to this count.
        ASSERT_EQ(h.search.requests.size(), c.executed) << c.what;
        for (std::size_t i = 0; i < c.executed; ++i) {
            EXPECT_EQ(outcome.rungOutcomes[i].call, plan[i]) << c.what;
            EXPECT_EQ(outcome.rungOutcomes[i].index, static_cast<std::int64_t>(i)) << c.what;
            EXPECT_EQ(h.search.requests[i].query, plan[i].query) << c.what;
        }
        // One event is sent per step down, none for the head: three executed calls give two
        // events. Each case executes at least one call, so the unsigned subtraction cannot wrap.
        EXPECT_EQ(h.details(),
                  std::vector<std::string>(c.executed - 1, "Expanding harvest (saturated at 10)"))
            << c.what;
        EXPECT_EQ(outcome.rungSuccessCount, static_cast<std::int64_t>(c.executed)) << c.what;
        // Stopping at a short call leaves planned calls unused, yet the harvest still counts as
        // complete.
        EXPECT_FALSE(outcome.incompleteHarvest) << c.what;
    }
}

TEST(HarvestExecutor, SearchRequestsAndTheRunSummary) {
    Harness h;
    h.search.stream = {ACPTurnEvent::toolActivity("x_keyword_search"),
                       ACPTurnEvent::answerDelta("{")};
    // Starts 999 above the default ids of the later rungs, so headNewestId shows that the id was
    // taken from the head's posts.
    auto head = posts(10, 1900000000000000999);
    h.search.script = {found(head), found(posts(10)), found(posts(4))};
    auto outcome = h.executor().execute(h.request(windowPlan()));

    ASSERT_EQ(h.search.requests.size(), 3u);
    const auto& first = h.search.requests[0];
    EXPECT_EQ(first.limit, 10);
    EXPECT_EQ(first.contextId, "monitor:m1:harvest");
    EXPECT_EQ(first.model, "grok-4");
    EXPECT_EQ(first.workingDir, (h.home.root() / "Scratch").string());
    EXPECT_TRUE(fs::is_directory(h.home.root() / "Scratch"));
    EXPECT_TRUE(first.fresh);
    EXPECT_EQ(first.toolRestriction, "x_keyword_search");
    EXPECT_EQ(first.maxTurns, 6);
    // The request asks for a fresh run, but that reaches the head's search alone; the rungs below
    // it go out with fresh unset.
    EXPECT_FALSE(h.search.requests[1].fresh);
    EXPECT_FALSE(h.search.requests[2].fresh);
    // Each search saw one slot taken, its own, and the count of 0 afterwards shows that the slots
    // were given back.
    EXPECT_EQ(h.search.slotsInUse, (std::vector<std::int64_t>{1, 1, 1}));
    EXPECT_EQ(h.semaphore.inflight(), 0);

    // Three searches with two streamed events each make six; index 1 is therefore the second event
    // of the first search.
    EXPECT_EQ(h.grokEvents.size(), 6u);
    for (const auto& [event, label] : h.grokEvents) EXPECT_EQ(label, "search");
    EXPECT_EQ(h.grokEvents[1].first, ACPTurnEvent::answerDelta("{"));

    ASSERT_EQ(h.events.size(), 2u);
    EXPECT_EQ(h.events[0].seq, 0);
    EXPECT_EQ(h.events[0].at, h.clock);
    EXPECT_EQ(h.events[0].kind, ActivityKind::legProgress);
    EXPECT_EQ(h.events[0].legKind, "search");
    // Tests three optionals at once: the expression is false only if none of them is set.
    EXPECT_FALSE(h.events[0].scope || h.events[0].query || h.events[0].progress);

    EXPECT_TRUE(outcome.headRungSucceeded);
    EXPECT_EQ(outcome.headNewestId, "1900000000000000999");
    EXPECT_EQ(outcome.rungOutcomes[0].result.posts, head);
    EXPECT_EQ(outcome.rungOutcomes[0].result.harvestBackend, "grok");
    // A run without a cache still counts each executed call as a miss.
    EXPECT_EQ(outcome.cacheMisses, 3);
    EXPECT_EQ(h.lines, (std::vector<std::string>{
                           "monitor=m1 executed=3/8 hits=0 misses=3 pending=0 headOk=true"}));
}

TEST(HarvestExecutor, RetriesOnlyRetryableFailuresAndNeverHoldsASlotWhileWaiting) {
    {
        Harness h;
        // A call gets three tries at most, so three retryable failures use it up. A fourth search
        // would have been answered with an empty success and would show in the count.
        h.search.script = {failed(true), failed(true), failed(true)};
        auto outcome = h.executor().execute(h.request(windowPlan()));
        EXPECT_EQ(h.search.requests.size(), 3u);
        // Waits lie between tries, none after the last: three tries give two waits, 2.5 and then
        // 4.5 seconds with the jitter fixed at 0.5.
        EXPECT_EQ(h.sleeps, (std::vector<double>{2.5, 4.5}));
        EXPECT_EQ(h.slotsWhileSleeping, (std::vector<std::int64_t>{0, 0}));
        EXPECT_EQ(h.search.slotsInUse, (std::vector<std::int64_t>{1, 1, 1}));
        EXPECT_EQ((std::vector<bool>{h.search.requests[0].fresh, h.search.requests[1].fresh,
                                     h.search.requests[2].fresh}),
                  (std::vector<bool>{true, false, false}))
            << "only the first try is fresh";
        ASSERT_EQ(outcome.rungOutcomes.size(), 1u);
        EXPECT_FALSE(outcome.rungOutcomes[0].result.success);
        // The three tries are one call to the bookkeeping: one miss, one failed rung and one rung
        // outcome, which holds the failure.
        EXPECT_EQ(outcome.cacheMisses, 1);
        EXPECT_EQ(outcome.rungFailCount, 1);
        EXPECT_FALSE(outcome.headRungSucceeded);
        EXPECT_EQ(outcome.headNewestId, std::nullopt);
        EXPECT_TRUE(outcome.pendingSlices.empty()) << "a window head has no since_id to keep";
        EXPECT_TRUE(outcome.anyRungFailed);
        EXPECT_TRUE(outcome.incompleteHarvest);
        EXPECT_EQ(h.lines, (std::vector<std::string>{
                               "monitor=m1 rung retry 2/3", "monitor=m1 rung retry 3/3",
                               "monitor=m1 executed=1/8 hits=0 misses=1 pending=0 headOk=false"}));
    }
    struct Case {
        const char* what;
        std::vector<XSearchResult> script;
        std::size_t searches;
        bool success;
    };
    // The unretryable cases keep a success queued behind the failure. If the executor tried again
    // by mistake, it would take that success and both the search count and headRungSucceeded would
    // differ.
    const Case cases[] = {
        {"not retryable", {failed(false), found(posts(1))}, 1, false},
        {"no error at all", {failed(std::nullopt), found(posts(1))}, 1, false},
        {"retryable, then found", {failed(true), found(posts(1))}, 2, true},
        {"retryable twice, then found", {failed(true), failed(true), found(posts(1))}, 3, true},
    };
    for (const auto& c : cases) {
        Harness h;
        h.search.script.assign(c.script.begin(), c.script.end());
        auto outcome = h.executor().execute(h.request(windowPlan()));
        EXPECT_EQ(h.search.requests.size(), c.searches) << c.what;
        EXPECT_EQ(h.sleeps.size(), c.searches - 1) << c.what;
        EXPECT_EQ(outcome.headRungSucceeded, c.success) << c.what;
        // Retries do not raise the executed count, and a head with one post or a failed head ends
        // the descent.
        EXPECT_EQ(outcome.executedCallCount, 1) << c.what;
    }
}

TEST(HarvestExecutor, FailedCallsBecomePendingSlices) {
    // An id 30 hours old leaves room for a full ladder of eight calls, so a rung below the head
    // can be made to fail.
    const std::string hwm = Snowflake::lowerBoundId(runTime.addingSeconds(-30 * 3600));
    {
        Harness h;
        h.search.script = {failed(false)};
        auto outcome = h.executor().execute(h.request(incrementalPlan(hwm)));
        // The failed head has no ceiling, so its slice runs from `hwm` with no max id. It is
        // stamped with the request's `now` and starts at one attempt.
        EXPECT_EQ(outcome.pendingSlices,
                  (std::vector<HarvestSlice>{{hwm, std::nullopt, runTime, 1}}));
        EXPECT_TRUE(outcome.incompleteHarvest);
    }
    {
        Harness h;
        h.search.script = {found(posts(10)), found(posts(10)), failed(false)};
        Calls plan = incrementalPlan(hwm);
        auto outcome = h.executor().execute(h.request(plan));
        EXPECT_EQ(outcome.executedCallCount, 3);
        EXPECT_TRUE(outcome.headRungSucceeded);
        EXPECT_EQ(outcome.rungSuccessCount, 2);
        EXPECT_EQ(outcome.rungFailCount, 1);
        // The slice takes the failed rung's own ceiling. Calls 0 and 1 succeeded and leave nothing
        // behind, and the failure ends the run at 3 of 8 calls.
        EXPECT_EQ(outcome.pendingSlices,
                  (std::vector<HarvestSlice>{{hwm, plan[2].maxId, runTime, 1}}));
        EXPECT_EQ(h.lines.back(), "monitor=m1 executed=3/8 hits=0 misses=3 pending=1 headOk=true");
    }
    {
        // A rung without its own since_id takes the head's.
        Harness h;
        h.search.script = {found(posts(10)), failed(false)};
        // Built by hand, since a planned incremental rung repeats the since_id. The second call
        // has only a max id of 9, and the slice becomes 5 to 9 by borrowing the head's 5.
        Calls plan{{"a since_id:5", 10, {}, "5"}, {"a max_id:9", 10, "9", {}}};
        auto outcome = h.executor().execute(h.request(plan));
        EXPECT_EQ(outcome.pendingSlices, (std::vector<HarvestSlice>{{"5", "9", runTime, 1}}));
    }
    {
        Harness h;
        h.search.script = {found(posts(10)), failed(false)};
        // Neither this rung nor its head has a since_id, so there is no lower bound to store. The
        // run is still reported as incomplete, which is then the only trace of the gap.
        auto outcome = h.executor().execute(h.request(windowPlan()));
        EXPECT_TRUE(outcome.pendingSlices.empty());
        EXPECT_TRUE(outcome.incompleteHarvest);
        EXPECT_TRUE(outcome.headRungSucceeded);
    }
}

TEST(HarvestExecutor, PendingSlicesAreRetriedFirstAndAgeOut) {
    Harness h;
    // One hour is less than a ladder step, so the plan's ladder is just the head. That head asks
    // the same as the last slice, and the planner keeps one call for both.
    const std::string hwm = Snowflake::lowerBoundId(runTime.addingSeconds(-3600));
    // Differs from runTime, so a slice that comes back shows whether it was stamped anew.
    const Timestamp earlier = Timestamp::fromSeconds(1000);
    std::vector<HarvestSlice> slices{
        {"100", "200", earlier, 2},         // fails: comes back with 3 attempts
        {"300", "400", earlier, 3},         // fails: exhausted
        {"500", std::nullopt, earlier, -2}, // fails: counts as a first failure
        {"600", "700", earlier, 1},         // succeeds: resolved
        {hwm, std::nullopt, earlier, 1},    // the same call as the planned head: runs once
    };
    // Answers follow call order: three failures for the first three slices, successes for the
    // fourth and fifth, then 10 posts for the extra call. The last entry stays unused unless the
    // descent goes on too far.
    h.search.script = {failed(false),    failed(false),    failed(false),  found(posts(2)),
                       found(posts(10)), found(posts(10)), found(posts(3))};
    // The ladder's limit is 20 while slice calls ask for 10, so 10 posts are a short answer for a
    // head planned here.
    Calls plan =
        HarvestPlanner::plan("ai OR ml", HarvestPlanner::Incremental{hwm}, runTime, 20, 8, slices);
    // With the planned head merged into a slice, this call is the first one that is no slice
    // retry, and the executor treats it as the head.
    plan.push_back({"ai OR ml extra", 20, {}, hwm});
    auto outcome = h.executor().execute(h.request(plan, slices));

    EXPECT_EQ(outcome.plannedCallCount, 6) << "five slice calls and the extra call";
    // Guards the fixed indexes 0 to 5 used below.
    ASSERT_EQ(outcome.executedCallCount, 6);
    for (int i = 0; i < 5; ++i) {
        EXPECT_TRUE(outcome.rungOutcomes[i].isPendingRetry) << i;
        EXPECT_EQ(outcome.rungOutcomes[i].call, HarvestPlanner::call(slices[i], "ai OR ml", 10))
            << "slice retries ask for 10 posts";
    }
    EXPECT_FALSE(outcome.rungOutcomes[5].isPendingRetry);
    EXPECT_EQ(outcome.rungOutcomes[5].call, plan[5]) << "the next planned call became the head";
    EXPECT_EQ(outcome.rungOutcomes[5].index, 5);
    // The request asks for fresh, yet once slice retries have run first, no search is fresh, not
    // even the head's.
    for (const auto& r : h.search.requests) EXPECT_FALSE(r.fresh);
    // Two of five slices remain. The first goes from 2 attempts to 3; the second was already at 3
    // and is dropped; the third's -2 is treated as none, so it comes back with 1. The other two
    // succeeded. Both survivors carry the new failure time.
    EXPECT_EQ(
        outcome.pendingSlices,
        (std::vector<HarvestSlice>{{"100", "200", runTime, 3}, {"500", std::nullopt, runTime, 1}}));
    EXPECT_EQ(outcome.rungFailCount, 3);
    EXPECT_EQ(outcome.rungSuccessCount, 3);
    EXPECT_TRUE(outcome.headRungSucceeded);
    EXPECT_TRUE(outcome.incompleteHarvest);
    EXPECT_EQ(h.details(), (std::vector<std::string>{
                               "Retrying pending slice 1 of 5", "Retrying pending slice 2 of 5",
                               "Retrying pending slice 3 of 5", "Retrying pending slice 4 of 5",
                               "Retrying pending slice 5 of 5"}))
        << "the head's 10 posts of 20 end the descent before any expansion";
    EXPECT_EQ(h.lines, (std::vector<std::string>{
                           "monitor=m1 pending slice exhausted attempts=3",
                           "monitor=m1 executed=6/6 hits=0 misses=6 pending=2 headOk=true"}));
}

TEST(HarvestExecutor, SlicesWithoutAPlannedCallEndWithoutSummary) {
    Harness h;
    HarvestSlice slice{"1", "2", runTime, 1};
    // The only planned call is the slice's own, so no call is left to serve as the head. The
    // script is empty, so the retry succeeds with no posts and the slice is resolved.
    auto outcome =
        h.executor().execute(h.request({HarvestPlanner::call(slice, "ai OR ml", 10)}, {slice}));
    EXPECT_EQ(outcome.executedCallCount, 1);
    EXPECT_EQ(outcome.plannedCallCount, 1);
    // False because no head ran, not because one failed; incompleteHarvest tells the two apart.
    EXPECT_FALSE(outcome.headRungSucceeded);
    EXPECT_FALSE(outcome.incompleteHarvest);
    EXPECT_TRUE(h.lines.empty());
}

TEST(HarvestExecutor, TheCacheAnswersRepeatedCallsWithinTheirBucket) {
    Harness h;
    h.cache = std::make_shared<HarvestCacheStore>(h.home.root());
    h.search.script = {found(posts(10)), found(posts(10)), found(posts(5))};
    // The run's own time lies long before the clock: entries are stamped by the clock.
    auto request = h.request(windowPlan());
    request.now = Timestamp::fromSeconds(0);
    auto first = h.executor().execute(request);
    EXPECT_EQ(first.cacheMisses, 3);
    // With a lifetime of 3600 seconds, entries stamped at time 0 would long have expired at
    // h.clock, so finding all three shows which time was used.
    EXPECT_EQ(h.cache->entryCount(h.clock), 3);

    // Cleared so that lines[0] below belongs to the second run.
    h.lines.clear();
    h.events.clear();
    request.fresh = false;
    auto second = h.executor().execute(request);
    EXPECT_EQ(h.search.requests.size(), 3u) << "no new search";
    EXPECT_EQ(second.cacheHits, 3);
    EXPECT_EQ(second.cacheMisses, 0);
    EXPECT_EQ(second.executedCallCount, 3) << "a cached full head descends like a searched one";
    const auto& hit = second.rungOutcomes[0];
    EXPECT_TRUE(hit.fromCache);
    // A hit is rebuilt from the cached posts, with query and model taken from the current request.
    // The backend is empty, unlike the "grok" of a searched result.
    EXPECT_EQ(
        hit.result,
        (XSearchResult{true, windowPlan()[0].query, "grok-4", posts(10), {}, {}, {}, {}, {}}));
    // The key combines operators, call and cadence bucket; 7 is the bucket set by
    // Harness::request. The log shows its first eight characters.
    const std::string key = HarvestCacheStore::cacheKey("ai OR ml", windowPlan()[0], 7);
    EXPECT_EQ(h.lines[0], "monitor=m1 cache HIT key=" + key.substr(0, 8) + " posts=10");
    EXPECT_EQ(h.lines.back(), "monitor=m1 executed=3/8 hits=3 misses=0 pending=0 headOk=true");
    // An entry lives for less than its full lifetime: still there after 3599 seconds, gone at
    // exactly 3600.
    EXPECT_EQ(h.cache->entryCount(h.clock + std::chrono::seconds(3599)), 3);
    EXPECT_EQ(h.cache->entryCount(h.clock + std::chrono::seconds(3600)), 0);

    // Another bucket misses; a cached empty answer is a hit that ends the descent.
    Harness other;
    other.cache = std::make_shared<HarvestCacheStore>(other.home.root());
    other.cache->put(HarvestCacheStore::cacheKey("ai OR ml", windowPlan()[0], 7), {}, 60,
                     other.clock);
    auto empty = other.executor().execute(other.request(windowPlan()));
    // Harness::request sets fresh, and the cached entry answers all the same: the flag does not
    // bypass the cache.
    EXPECT_TRUE(other.search.requests.empty());
    EXPECT_EQ(empty.executedCallCount, 1);
    EXPECT_TRUE(empty.headRungSucceeded);
    EXPECT_EQ(empty.headNewestId, std::nullopt);
    auto moved = other.request(windowPlan());
    moved.cadenceBucket = 8;
    // One post is below the limit, so the moved run stops after its head and exactly one search is
    // expected.
    other.search.script = {found(posts(1))};
    other.executor().execute(moved);
    EXPECT_EQ(other.search.requests.size(), 1u);
}

TEST(HarvestExecutor, FailedSearchesAreNotCached) {
    Harness h;
    h.cache = std::make_shared<HarvestCacheStore>(h.home.root());
    h.search.script = {failed(false)};
    h.executor().execute(h.request(windowPlan()));
    // A stored failure would be served as a hit until it expired, so a later run could not try the
    // call again.
    EXPECT_EQ(h.cache->entryCount(h.clock), 0);
}

TEST(HarvestExecutor, NewestPostIdOfTheHead) {
    struct Case {
        const char* what;
        std::vector<std::optional<std::string>> urls;
        std::optional<std::string> newest;
    };
    // Ids are compared as text, length first. By text alone 999999999999999 would beat
    // 1000000000000000000, since 9 sorts after 1, although it has 15 digits against 19.
    const Case cases[] = {
        {"longest wins over larger text",
         {"https://x.com/a/status/999999999999999", "https://x.com/a/status/1000000000000000000"},
         "1000000000000000000"},
        {"equal length: the greater",
         {"https://x.com/a/status/1800000000000000002",
          "https://x.com/a/status/1800000000000000009",
          "https://x.com/a/status/1800000000000000005"},
         "1800000000000000009"},
        {"14 digits or fewer do not count", {"https://x.com/a/status/12345678901234"}, {}},
        {"15 digits count", {"https://x.com/a/status/123456789012345"}, "123456789012345"},
        {"no status id", {"https://x.com/a/likes/1800000000000000002"}, {}},
        {"a bare id is its own lower-cased URL", {"1800000000000000002"}, {}},
        {"no URL", {std::nullopt}, {}},
        {"digits stop at the first non-digit",
         {"https://x.com/a/status/1800000000000000002?s=20"},
         "1800000000000000002"},
    };
    for (const auto& c : cases) {
        std::vector<XPost> list;
        for (const auto& url : c.urls) {
            XPost p{};
            p.url = url;
            list.push_back(p);
        }
        EXPECT_EQ(HarvestExecutor::newestSnowflakeId(list), c.newest) << c.what;
    }
}

// Six runs with different operators share one executor. Each search returns a full 10 posts, so
// each run goes through its four calls, giving 24 searches and 24 distinct cache entries.
TEST(HarvestExecutor, ConcurrentRunsShareTheSearchLimitAndTheCache) {
    testing::TemporaryHome home;
    FleetGrokSemaphore semaphore{2};
    auto cache = std::make_shared<HarvestCacheStore>(home.root());
    std::atomic<int> inFlight{0};
    std::atomic<int> most{0};
    std::atomic<int> searches{0};
    HarvestExecutor::Environment env;
    env.semaphore = &semaphore;
    env.sleep = [](std::chrono::duration<double>) {};
    env.log = [](const std::string&) {};
    // Called from several threads at once, so it changes nothing but atomics and its own locals.
    HarvestExecutor executor(
        [&](const XSearchRequest& request, const HarvestExecutor::TurnEventSink&, std::stop_token) {
            int now = ++inFlight;
            int seen = most.load();
            // Raises `most` to `now` without losing a higher value from another thread. A failed
            // exchange reloads `seen`, so the loop ends once the value is stored or a greater one
            // is found.
            while (now > seen && !most.compare_exchange_weak(seen, now)) {
            }
            // Keeps each search open long enough for others to overlap with it; otherwise the
            // limit would hardly be put to the test.
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            --inFlight;
            ++searches;
            return XSearchResult{true, request.query, request.model, posts(10), {}, {}, {}, {}, {}};
        },
        cache, home.root(), env);
    std::vector<std::thread> runs;
    // `i` is captured by value because the loop goes on changing it. The rest is captured by
    // reference and stays alive until the joins below.
    for (int i = 0; i < 6; ++i)
        runs.emplace_back([&, i] {
            HarvestExecutor::Request r;
            r.operators = "topic " + std::to_string(i);
            r.plannedCalls =
                HarvestPlanner::plan(r.operators, HarvestPlanner::Window{}, runTime, 10, 4);
            r.monitorId = "m" + std::to_string(i);
            r.now = runTime;
            r.cacheTTLSeconds = 600;
            auto outcome = executor.execute(r);
            EXPECT_EQ(outcome.executedCallCount, 4);
        });
    for (auto& t : runs) t.join();
    EXPECT_EQ(searches.load(), 24);
    // An upper bound and not an equality, because the scheduler need not let two searches overlap.
    EXPECT_LE(most.load(), 2);
    EXPECT_EQ(semaphore.inflight(), 0);
    EXPECT_EQ(cache->entryCount(Timestamp::now()), 24);
    // A second store opened on the same folder finds the entries too, so they were written to disk
    // and not just held in memory.
    EXPECT_EQ(HarvestCacheStore(home.root()).entryCount(Timestamp::now()), 24);
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry
