/*
 * Drives the refresh scheduler with a fake runner whose runs block until a test lets them go, so
 * that queueing, superseding, cancelling and timing out can be observed at chosen moments. A test
 * scripts a surface, starts a job, waits for the runner to record that it began, then releases or
 * stops it and reads job snapshots back. The runner's state is shared between the test thread and
 * the threads running its jobs, so one mutex guards it and one condition variable announces each
 * change. Later tests cover receipts, the run cache, liveness and shutdown, one of them with a
 * child process.
 */
#include "QuarryEngine/Schedule/RefreshScheduler.h"

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <numeric>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "QuarryEngine/Platform/Subprocess.h"
#include "QuarryEngine/Run/RunCacheStore.h"
#include "tests/support/HelperProcess.h"
#include "tests/support/TemporaryHome.h"

namespace quarry {
namespace {
namespace QUARRY_UNIT {

using namespace std::chrono_literals;

// A search runner whose runs wait, each on its own surface, until the test releases them (or
// the run is stopped), after emitting what the surface's script says.
class LatchRunner : public SurfaceRunner {
public:
    // What one run does: all partials go out first, then all events, and then it waits unless told
    // not to. A surface without a script gets this default, which emits nothing, blocks, and
    // returns an empty result.
    struct Script {
        std::vector<RunActivityEvent> events;
        std::vector<RunPartial> partials;
        RunResult result;
        bool waits = true;
    };

    explicit LatchRunner(SurfaceKind kind = SurfaceKind::search) : kind_(kind) {}

    SurfaceKind surfaceKind() const override { return kind_; }
    std::string definitionHash(const RunContext&) const override { return "hash"; }
    std::vector<RunLeg> plan(const RunRequest&) const override { return {}; }

    // Records the start and takes a copy of the script under the lock, emits without it, then
    // blocks until release, stop or a 20 second cap. The script is read when the run begins, so it
    // must be set before the scheduler launches the job.
    RunResult execute(const RunRequest& request, const EventSink& emit,
                      const PartialSink& emitPartial, std::stop_token stop) override {
        const std::string surface = request.surface.rawValue;
        Script script;
        {
            std::lock_guard guard(lock_);
            started_.push_back(surface);
            // Keeps the sink so that a test can send events after the run has returned. A second
            // run on the same surface replaces it.
            sinks_[surface] = emit;
            script = scripts_[surface];
            changed_.notify_all();
        }
        // No lock is held while emitting, so a sink that blocks cannot hold up the test thread's
        // calls into this runner.
        for (const auto& partial : script.partials) emitPartial(partial);
        for (const auto& event : script.events) emit(event);
        std::unique_lock guard(lock_);
        // The wait also wakes when the stop token fires, which is why the condition variable is
        // the _any kind. The 20 second cap is longer than the 10 second waits in the tests, so a
        // stuck test fails there first.
        if (script.waits)
            changed_.wait_until(guard, stop, std::chrono::steady_clock::now() + 20s,
                                [&] { return released_.contains(surface); });
        // A run that was both released and stopped counts as stopped. The mark is made before the
        // surface is listed as returned, under the same lock, so a test that has seen the return
        // can read it at once.
        if (stop.stop_requested()) stopped_.insert(surface);
        returned_.insert(surface);
        changed_.notify_all();
        return script.result;
    }

    void script(const std::string& surface, Script script) {
        std::lock_guard guard(lock_);
        scripts_[surface] = std::move(script);
    }
    // Releases are remembered for good. A surface may be released before its run starts, and each
    // later run on it then passes the wait straight away.
    void release(const std::string& surface) {
        std::lock_guard guard(lock_);
        released_.insert(surface);
        changed_.notify_all();
    }
    // Counts runs begun since the runner was made, not runs still active, so a test waiting for a
    // second launch asks for 2 even if the first has ended.
    bool awaitStarted(std::size_t count) {
        std::unique_lock guard(lock_);
        return changed_.wait_for(guard, 10s, [&] { return started_.size() >= count; });
    }
    // Needed because a job can end before its runner does. After a cancel or timeout, a test waits
    // here before checking what the runner saw.
    bool awaitReturned(const std::string& surface) {
        std::unique_lock guard(lock_);
        return changed_.wait_for(guard, 10s, [&] { return returned_.contains(surface); });
    }
    std::vector<std::string> started() {
        std::lock_guard guard(lock_);
        return started_;
    }
    bool stopped(const std::string& surface) {
        std::lock_guard guard(lock_);
        return stopped_.contains(surface);
    }
    // Call it only for a surface whose run has started; before that the map lookup just creates an
    // empty entry.
    EventSink sink(const std::string& surface) {
        std::lock_guard guard(lock_);
        return sinks_[surface];
    }

private:
    SurfaceKind kind_;
    std::mutex lock_;
    std::condition_variable_any changed_;
    std::vector<std::string> started_;
    // Sets of surfaces that are only added to, so a second run on the same surface finds the marks
    // of the first.
    std::set<std::string> released_, stopped_, returned_;
    std::map<std::string, Script> scripts_;
    std::map<std::string, EventSink> sinks_;
};

// Builds the surface from the query, so distinct queries give distinct surfaces: "q1" becomes
// "search:q1", the key used for scripts and releases.
RunRequest searchRequest(const std::string& query) {
    return RunRequest{SurfaceKey::search(query), RefreshDepth::quick,
                      RunParams{SearchRunParams{query, 10}}};
}

const RunDefinitionFingerprint kDefinition{"0123456789abcdef", "coffee"};

XPost post(int i, bool withURL) {
    XPost p{};
    p.handle = "h" + std::to_string(i);
    p.text = "post " + std::to_string(i);
    if (withURL) p.url = "https://x.com/h/status/" + std::to_string(1000 + i);
    return p;
}

// Puts the posts with a URL first: posts(10, 7) gives posts 0 to 9, of which 0 to 6 have one. The
// receipts tests expect those two numbers back as 10 and 7.
RunResult posts(int count, int withURL) {
    RunResult result;
    for (int i = 0; i < count; ++i) result.search.push_back(post(i, i < withURL));
    return result;
}

// The sequence number 99 is deliberately out of step with these short ledgers, so a scheduler that
// kept the sender's number would fail the numbering checks.
RunActivityEvent event(ActivityKind kind, Timestamp at = Timestamp::now()) {
    return RunActivityEvent{99, at, kind, "search", "search:x", "leg", std::nullopt, std::nullopt};
}

// Polls the scheduler until `ready` holds for the job, for at most ten seconds.
template <class Ready>
JobSnapshot awaitJob(RefreshScheduler& scheduler, const std::string& jobId, Ready ready) {
    // A timeout is a nonfatal failure: the last snapshot is still returned, or a default one if
    // the job is unknown, and the caller's own checks go on. Reading from cursor 0 each time gives
    // the caller the full ledger.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    auto snapshot = scheduler.get(jobId, 0);
    while (snapshot && !ready(*snapshot) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(2ms);
        snapshot = scheduler.get(jobId, 0);
    }
    EXPECT_TRUE(snapshot && ready(*snapshot)) << "job " << jobId << " never got there";
    return snapshot.value_or(JobSnapshot{});
}

// Holds for each phase that is not live, so a test must still check which ending it got: done,
// failed, cancelled or superseded.
bool ended(const JobSnapshot& s) {
    return !isLive(s.phase);
}

std::vector<std::string> details(const std::vector<RunActivityEvent>& events) {
    std::vector<std::string> out;
    for (const auto& e : events) out.push_back(e.detail);
    return out;
}

std::vector<std::int64_t> sequence(const std::vector<RunActivityEvent>& events) {
    std::vector<std::int64_t> out;
    for (const auto& e : events) out.push_back(e.seq);
    return out;
}

// Five jobs against a limit of three: q0 to q2 take the slots and q3 and q4 queue. Releasing q1
// frees one slot, which must go to q3, the older of the two.
TEST(RefreshScheduler, AtMostThreeRunAndTheOldestQueuedLaunchesNext) {
    auto runner = std::make_shared<LatchRunner>();
    RefreshScheduler scheduler({runner}, 3, 1, "grok-build", nullptr);
    std::vector<JobSnapshot> first;
    for (int i = 0; i < 5; ++i)
        first.push_back(scheduler.start(searchRequest("q" + std::to_string(i)), {}, kDefinition));
    ASSERT_TRUE(runner->awaitStarted(3));

    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(first[i].jobId.size(), 36u);
        // Job ids are 36 characters with no lowercase letters, checked by comparing the id with
        // its own uppercase copy. The cast to unsigned char is needed because toupper is undefined
        // for negative values.
        EXPECT_EQ(first[i].jobId, [&] {
            std::string up = first[i].jobId;
            for (auto& c : up) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            return up;
        }());
        if (i < 3) {
            // These are the snapshots returned by start itself, so a launched job already shows
            // two entries, numbered 1 and 2, while "searching" is not there yet.
            EXPECT_EQ(first[i].phase, JobPhase::contacting);
            EXPECT_EQ(details(first[i].activitySince),
                      (std::vector<std::string>{"queued", "contacting Grok"}));
            EXPECT_EQ(sequence(first[i].activitySince), (std::vector<std::int64_t>{1, 2}));
            EXPECT_EQ(first[i].nextCursor, 2);
        } else {
            EXPECT_EQ(first[i].phase, JobPhase::queued);
            EXPECT_EQ(details(first[i].activitySince), std::vector<std::string>{"queued"});
        }
    }
    // Nothing signals that a launch did not happen, so the test allows 50 ms for a wrong fourth
    // start to show up.
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(runner->started().size(), 3u) << "queued jobs wait for a free slot";

    runner->release("search:q1");
    auto done = awaitJob(scheduler, first[1].jobId, ended);
    EXPECT_EQ(done.phase, JobPhase::done);
    auto launched = awaitJob(scheduler, first[3].jobId,
                             [](const JobSnapshot& s) { return s.phase == JobPhase::searching; });
    // q0, q2 and q3 now hold the three slots, so q4 has to stay queued.
    EXPECT_EQ(scheduler.get(first[4].jobId, 0)->phase, JobPhase::queued);
    ASSERT_TRUE(runner->awaitStarted(4));
    EXPECT_EQ(runner->started().back(), "search:q3");
    // The reader's cursor cuts the ledger; the next cursor is the job's highest number.
    auto since = scheduler.get(first[3].jobId, 2);
    EXPECT_EQ(details(since->activitySince), std::vector<std::string>{"searching"});
    EXPECT_EQ(since->nextCursor, 3);
    // A cursor past the end is not echoed: asking from 7 still answers 3, the job's last number.
    // Snapshots built from the cache behave differently, as a later test shows.
    EXPECT_EQ(scheduler.get(first[3].jobId, 7)->nextCursor, 3);
    for (int i = 0; i < 5; ++i) runner->release("search:q" + std::to_string(i));
}

// With 0 or -4 taken literally no job could launch. One job must run and the second must queue,
// exactly as with a limit of 1.
TEST(RefreshScheduler, ALimitBelowOneActsAsOne) {
    for (std::int64_t limit : {0, -4}) {
        SCOPED_TRACE(limit);
        auto runner = std::make_shared<LatchRunner>();
        RefreshScheduler scheduler({runner}, limit, 1, "grok-build", nullptr);
        auto a = scheduler.start(searchRequest("a"), {}, kDefinition);
        auto b = scheduler.start(searchRequest("b"), {}, kDefinition);
        EXPECT_EQ(a.phase, JobPhase::contacting);
        EXPECT_EQ(b.phase, JobPhase::queued);
        // Both are released up front. The second has not launched yet, but its release is
        // remembered and lets it finish once the first frees the slot.
        runner->release("search:a");
        runner->release("search:b");
        awaitJob(scheduler, b.jobId, ended);
    }
}

TEST(RefreshScheduler, StartReusesOrSupersedesTheActiveJob) {
    auto runner = std::make_shared<LatchRunner>();
    // The hook captures these two by reference, so they are declared before the scheduler and
    // therefore destroyed after it.
    std::vector<std::string> hooked;
    std::mutex hookLock;
    RefreshScheduler scheduler({runner}, 1, 1, "grok-build", nullptr, [&](const SurfaceKey& s) {
        std::lock_guard guard(hookLock);
        hooked.push_back(s.rawValue);
    });
    // Takes the only slot and is never released before being superseded, which keeps the jobs for
    // "a" in the queue for the checks below.
    auto blocker = scheduler.start(searchRequest("busy"), {}, kDefinition);
    auto queued = scheduler.start(searchRequest("a"), {}, kDefinition);
    ASSERT_EQ(queued.phase, JobPhase::queued);

    // Without supersede: the same job, whatever the new options say.
    auto again = scheduler.start(searchRequest("a"), RunStartOptions{false, 0.01},
                                 RunDefinitionFingerprint{"other", "other"});
    EXPECT_EQ(again.jobId, queued.jobId);

    auto replaced =
        scheduler.start(searchRequest("a"), RunStartOptions{true, std::nullopt}, kDefinition);
    EXPECT_NE(replaced.jobId, queued.jobId);
    EXPECT_EQ(replaced.phase, JobPhase::queued);
    auto old = scheduler.get(queued.jobId, 0);
    EXPECT_EQ(old->phase, JobPhase::superseded);
    // A superseded job has a completion time but no error, unlike a cancelled one, which carries
    // an error envelope.
    EXPECT_FALSE(old->error);
    EXPECT_TRUE(old->completedAt);
    EXPECT_EQ(details(old->activitySince), (std::vector<std::string>{"queued", "superseded"}));
    {
        std::lock_guard guard(hookLock);
        // One entry only: the plain starts and the reuse did not call the hook, and superseding
        // called it once with the surface.
        EXPECT_EQ(hooked, std::vector<std::string>{"search:a"});
    }
    // Lookup by surface follows the replacement, while the old job stays readable by its id.
    EXPECT_EQ(scheduler.get(SurfaceKey::search("a"), 0)->jobId, replaced.jobId);

    // Superseding a running job stops its runner and drops its late result.
    ASSERT_TRUE(runner->awaitStarted(1));
    auto busyAgain =
        scheduler.start(searchRequest("busy"), RunStartOptions{true, std::nullopt}, kDefinition);
    // Only the first "busy" run can be the one that returned, because its replacement is still
    // queued. It was not released either, so the stop is what ended it.
    ASSERT_TRUE(runner->awaitReturned("search:busy"));
    EXPECT_TRUE(runner->stopped("search:busy"));
    EXPECT_EQ(scheduler.get(blocker.jobId, 0)->phase, JobPhase::superseded);
    // The freed slot went to the oldest queued job, which is the replacement of "a".
    awaitJob(scheduler, replaced.jobId,
             [](const JobSnapshot& s) { return s.phase == JobPhase::searching; });
    EXPECT_EQ(scheduler.get(busyAgain.jobId, 0)->phase, JobPhase::queued);
    EXPECT_FALSE(scheduler.result(SurfaceKey::search("busy")));
    // Ending "a" frees the slot for the second "busy" job, which finds its release already
    // recorded.
    runner->release("search:a");
    runner->release("search:busy");
    awaitJob(scheduler, busyAgain.jobId, ended);
}

// Cancels one job in each state with a single slot: "wait" while queued, "run" while running,
// "next" after it is done. Each cancel returns the updated snapshot, and an unknown id or surface
// returns nothing and leaves the hook uncalled.
TEST(RefreshScheduler, CancelQueuedRunningAndFinishedJobs) {
    auto runner = std::make_shared<LatchRunner>();
    int hooks = 0;
    std::mutex hookLock;
    RefreshScheduler scheduler({runner}, 1, 1, "grok-build", nullptr, [&](const SurfaceKey&) {
        std::lock_guard guard(hookLock);
        ++hooks;
    });
    EXPECT_FALSE(scheduler.cancel(std::string("no-such-job")));
    EXPECT_FALSE(scheduler.cancel(SurfaceKey::search("nothing")));
    EXPECT_EQ(hooks, 0);

    auto running = scheduler.start(searchRequest("run"), {}, kDefinition);
    auto queued = scheduler.start(searchRequest("wait"), {}, kDefinition);
    auto next = scheduler.start(searchRequest("next"), {}, kDefinition);
    ASSERT_TRUE(runner->awaitStarted(1));

    const ErrorEnvelope cancelled{"RUN_CANCELLED", "Run cancelled.", {}, {}, false, true, {}, {}};
    auto q = scheduler.cancel(queued.jobId);
    EXPECT_EQ(q->phase, JobPhase::cancelled);
    EXPECT_EQ(q->error, cancelled);

    // The running job ends at once and its slot goes to the next queued job, before its
    // runner has returned.
    auto r = scheduler.cancel(SurfaceKey::search("run"));
    EXPECT_EQ(r->jobId, running.jobId);
    EXPECT_EQ(r->phase, JobPhase::cancelled);
    EXPECT_EQ(r->error, cancelled);
    // It holds the slot: contacting Grok, or already searching once its runner's thread began.
    const auto nextPhase = scheduler.get(next.jobId, 0)->phase;
    EXPECT_TRUE(nextPhase == JobPhase::contacting || nextPhase == JobPhase::searching)
        << rawValue(nextPhase);
    ASSERT_TRUE(runner->awaitReturned("search:run"));
    EXPECT_TRUE(runner->stopped("search:run"));
    EXPECT_FALSE(scheduler.result(SurfaceKey::search("run"))) << "no cached run";
    EXPECT_EQ(scheduler.get(running.jobId, 0)->phase, JobPhase::cancelled);
    ASSERT_TRUE(runner->awaitStarted(2));
    // "wait" was queued ahead of "next", so its absence here shows that the freed slot skipped the
    // cancelled job.
    EXPECT_EQ(runner->started(), (std::vector<std::string>{"search:run", "search:next"}))
        << "a cancelled queued job never runs";

    // A finished job turns cancelled too, with a new completion time; its cached run stays.
    runner->release("search:next");
    auto finished = awaitJob(scheduler, next.jobId, ended);
    ASSERT_EQ(finished.phase, JobPhase::done);
    auto cachedBefore = scheduler.result(SurfaceKey::search("next"));
    ASSERT_TRUE(cachedBefore);
    // Puts a measurable gap between the two completion times, since the check below wants the new
    // one strictly later.
    std::this_thread::sleep_for(5ms);
    auto f = scheduler.cancel(next.jobId);
    EXPECT_EQ(f->phase, JobPhase::cancelled);
    EXPECT_EQ(f->error, cancelled);
    EXPECT_GT(*f->completedAt, *finished.completedAt);
    // Only the phase, error and completion time are checked to change; the job keeps the result it
    // finished with.
    EXPECT_EQ(f->result, finished.result);
    EXPECT_EQ(scheduler.result(SurfaceKey::search("next")), cachedBefore);
    // Declared after the scheduler, so it unlocks before the scheduler's destructor runs.
    std::lock_guard guard(hookLock);
    // One call for each successful cancel: queued, running and finished. The normal completion of
    // "next" added none.
    EXPECT_EQ(hooks, 3);
}

// With one slot, "slow" has 0.2 seconds and is never released, so only its timer can end it.
// "after" queues behind it with 10 seconds and is released in time.
TEST(RefreshScheduler, TheTimerWinsOrLosesTheRace) {
    testing::TemporaryHome home;
    auto cache = std::make_shared<RunCacheStore>(home.root());
    auto runner = std::make_shared<LatchRunner>();
    RefreshScheduler scheduler({runner}, 1, 1, "grok-build", cache);
    const CachedRun previous{SurfaceKey::search("slow"),
                             RefreshDepth::quick,
                             "old",
                             "old",
                             1,
                             "grok-build",
                             posts(1, 1),
                             RunReceipts{},
                             Timestamp::fromSeconds(5)};
    // Seeding reaches both the scheduler's own answer and the store, so the test can tell that a
    // failed run leaves the earlier cached run in place in both.
    scheduler.seedCache(previous);

    runner->script("search:after", {{}, {}, posts(2, 2), true});
    auto slow = scheduler.start(searchRequest("slow"), RunStartOptions{false, 0.2}, kDefinition);
    auto after = scheduler.start(searchRequest("after"), RunStartOptions{false, 10.0}, kDefinition);
    auto timedOut = awaitJob(scheduler, slow.jobId, ended);
    EXPECT_EQ(timedOut.phase, JobPhase::failed);
    EXPECT_EQ(timedOut.error,
              (ErrorEnvelope{"RUN_TIMEOUT", "Run timed out.", {}, {}, false, true, {}, {}}));
    EXPECT_EQ(details(timedOut.activitySince),
              (std::vector<std::string>{"queued", "contacting Grok", "searching", "failed"}));
    // The job is marked failed without waiting for its runner, so the runner's return is awaited
    // before looking for a late result.
    ASSERT_TRUE(runner->awaitReturned("search:slow"));
    EXPECT_TRUE(runner->stopped("search:slow")) << "the timer stops the runner";
    EXPECT_EQ(scheduler.result(SurfaceKey::search("slow")), previous);
    EXPECT_EQ(cache->cachedRun(SurfaceKey::search("slow")), previous);
    EXPECT_EQ(scheduler.get(slow.jobId, 0)->phase, JobPhase::failed) << "late result dropped";

    // The next job launched; it answers well within its limit.
    runner->release("search:after");
    auto inTime = awaitJob(scheduler, after.jobId, ended);
    EXPECT_EQ(inTime.phase, JobPhase::done);
    EXPECT_FALSE(inTime.error);
    EXPECT_FALSE(runner->stopped("search:after"));
    EXPECT_EQ(scheduler.result(SurfaceKey::search("after"))->result, posts(2, 2));
}

// A limit is rounded to the nearest nanosecond: 0.4 ns becomes 0 and 0.5 ns becomes 1. Absent,
// zero, negative, NaN and infinite values mean no limit, and so do values too large to hold, such
// as the last case at about 2^64 ns. A tiny positive value is therefore a limit of zero, not the
// lack of one.
TEST(RefreshScheduler, TimeLimits) {
    using ns = std::chrono::nanoseconds;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const std::vector<std::pair<std::optional<double>, std::optional<ns>>> cases = {
        {1.5, ns(1500000000)}, {0.0000000004, ns(0)},
        {0.0000000005, ns(1)}, {std::nullopt, std::nullopt},
        {0.0, std::nullopt},   {-3.0, std::nullopt},
        {nan, std::nullopt},   {inf, std::nullopt},
        {1e300, std::nullopt}, {18446744073.709553, std::nullopt},
    };
    for (const auto& [seconds, limit] : cases) {
        SCOPED_TRACE(seconds ? std::to_string(*seconds) : "absent");
        EXPECT_EQ(RefreshScheduler::timeLimit(seconds), limit);
    }
}

TEST(RefreshScheduler, ReceiptsPhaseAndUsableTime) {
    // The partial is stamped 100 seconds before the finished leg, so the case with both shows
    // which one sets the usable time.
    const Timestamp legDoneAt = Timestamp::fromSeconds(1736935200);
    const Timestamp partialAt = Timestamp::fromSeconds(1736935100);
    struct Case {
        const char* label;
        LatchRunner::Script script;
        JobPhase phase;
        RunReceipts receipts;
        std::optional<Timestamp> usableAt; // none: equal to completedAt
    };
    // The first three receipt numbers count legDone, legFailed and legStarted events, and the next
    // two count posts and posts with a URL. Retrieval steps are finished plus failed legs: one of
    // each in the second case gives "2 retrieval steps". A single failed leg turns done into
    // doneWithWarnings even though the result is complete. Counts of 1 take the singular, and 0
    // takes the plural.
    const std::vector<Case> cases = {
        {"one leg",
         {{event(ActivityKind::legStarted), event(ActivityKind::legDone, legDoneAt)},
          {},
          posts(10, 7),
          false},
         JobPhase::done,
         {1,
          0,
          1,
          10,
          7,
          false,
          {},
          {{"effortSummary", "examined 10 posts \u00b7 1 retrieval step \u00b7 10 posts"}}},
         legDoneAt},
        {"a failed leg",
         {{event(ActivityKind::legStarted), event(ActivityKind::legDone, legDoneAt),
           event(ActivityKind::legFailed)},
          {},
          posts(10, 7),
          false},
         JobPhase::doneWithWarnings,
         {1,
          1,
          1,
          10,
          7,
          false,
          {},
          {{"partialFailure", "true"},
           {"effortSummary", "examined 10 posts \u00b7 2 retrieval steps \u00b7 10 posts"}}},
         legDoneAt},
        {"a partial before the leg",
         {{event(ActivityKind::legDone, legDoneAt)},
          {RunPartial{"p1", "search:x", posts(1, 1), partialAt}},
          posts(1, 1),
          false},
         JobPhase::done,
         {1,
          0,
          0,
          1,
          1,
          false,
          {},
          {{"effortSummary", "examined 1 post \u00b7 1 retrieval step \u00b7 1 post"}}},
         partialAt},
        {"no events",
         {{}, {}, RunResult{}, false},
         JobPhase::done,
         {0,
          0,
          0,
          0,
          0,
          false,
          {},
          {{"effortSummary", "examined 0 posts \u00b7 0 retrieval steps \u00b7 0 posts"}}},
         std::nullopt},
    };
    testing::TemporaryHome home;
    auto cache = std::make_shared<RunCacheStore>(home.root());
    auto runner = std::make_shared<LatchRunner>();
    RefreshScheduler scheduler({runner}, 3, 1, "grok-build", cache);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // The label doubles as the query, so each case has its own surface and its own cached run
        // in the shared scheduler.
        const auto request = searchRequest(c.label);
        runner->script(request.surface.rawValue, c.script);
        auto job = scheduler.start(request, {}, kDefinition);
        auto done = awaitJob(scheduler, job.jobId, ended);
        EXPECT_EQ(done.phase, c.phase);
        EXPECT_EQ(done.receipts, c.receipts);
        EXPECT_EQ(done.result, c.script.result);
        // Usable time is the stamp of the first partial or finished leg; with neither, it equals
        // the completion time.
        EXPECT_EQ(done.usableAt, c.usableAt.value_or(*done.completedAt));
        EXPECT_EQ(done.partials, c.script.partials);
        EXPECT_EQ(done.activitySince.back().detail, std::string(rawValue(c.phase)));
        // The ledger numbers events as they arrive, 1, 2, 3... whatever the runner sent.
        std::vector<std::int64_t> expected(done.activitySince.size());
        // Builds 1 to n for a ledger of n entries. The case without events has four: queued,
        // contacting Grok, searching and done.
        std::iota(expected.begin(), expected.end(), 1);
        EXPECT_EQ(sequence(done.activitySince), expected);
        // The hash and summary come from the fingerprint given to start, and the 1 and
        // "grok-build" from the scheduler's constructor.
        const CachedRun written{
            request.surface, RefreshDepth::quick, kDefinition.hash, kDefinition.summary, 1,
            "grok-build",    c.script.result,     c.receipts,       *done.completedAt};
        // Both reads follow directly on seeing the job ended, so the cached run has to be in place
        // by the time the final phase is visible.
        EXPECT_EQ(scheduler.result(request.surface), written);
        EXPECT_EQ(cache->cachedRun(request.surface), written);
    }
}

TEST(RefreshScheduler, EventsAfterCompletionAreStillNumbered) {
    auto runner = std::make_shared<LatchRunner>();
    RefreshScheduler scheduler({runner}, 3, 1, "grok-build", nullptr);
    runner->script("search:late", {{}, {}, posts(1, 1), false});
    auto job = scheduler.start(searchRequest("late"), {}, kDefinition);
    auto done = awaitJob(scheduler, job.jobId, ended);
    ASSERT_EQ(done.nextCursor, 4); // queued, contacting Grok, searching, done
    // Sent through the kept sink after execute returned. The event carries 99 but must be stored
    // as 5, and the finished phase must not change. Reading straight afterwards relies on the sink
    // recording the event before it returns.
    runner->sink("search:late")(event(ActivityKind::legProgress));
    auto later = scheduler.get(job.jobId, done.nextCursor);
    ASSERT_EQ(later->activitySince.size(), 1u);
    EXPECT_EQ(later->activitySince[0].seq, 5);
    EXPECT_EQ(later->activitySince[0].kind, ActivityKind::legProgress);
    EXPECT_EQ(later->phase, JobPhase::done);
}

// Only a search runner is registered, so home and monitor surfaces have nothing to run them. Such
// a job comes back from start already failed, with an empty ledger and cursor 0. It can be found
// by its id but does not become the surface's job.
TEST(RefreshScheduler, SurfacesWithoutARunnerFailAtOnce) {
    auto runner = std::make_shared<LatchRunner>();
    RefreshScheduler scheduler({runner}, 3, 1, "grok-build", nullptr);
    for (const auto& [surface, kind] : std::vector<std::pair<SurfaceKey, std::string>>{
             {SurfaceKey::home(), "home"}, {SurfaceKey::monitor("m1"), "monitors"}}) {
        SCOPED_TRACE(kind);
        auto job =
            scheduler.start(RunRequest{surface, RefreshDepth::quick, RunParams{}}, {}, kDefinition);
        EXPECT_EQ(job.phase, JobPhase::failed);
        EXPECT_EQ(job.error, (ErrorEnvelope{"RUNNER_NOT_FOUND",
                                            "No runner registered for " + kind + ".",
                                            {},
                                            {},
                                            false,
                                            false,
                                            {},
                                            {}}));
        EXPECT_TRUE(job.activitySince.empty());
        EXPECT_EQ(job.nextCursor, 0);
        EXPECT_TRUE(job.completedAt);
        EXPECT_FALSE(scheduler.get(surface, 0));
        EXPECT_EQ(scheduler.get(job.jobId, 0), job);
    }
    // A runner registered later serves the kind.
    scheduler.registerRunner(std::make_shared<LatchRunner>(SurfaceKind::home));
    // This run is never released; the scheduler's destructor stops it at the end of the test.
    auto home = scheduler.start(RunRequest{SurfaceKey::home(), RefreshDepth::quick, RunParams{}},
                                {}, kDefinition);
    EXPECT_EQ(home.phase, JobPhase::contacting);
}

TEST(RefreshScheduler, LivenessOfRunningUnreadAndIdleSurfaces) {
    testing::TemporaryHome home;
    auto cache = std::make_shared<RunCacheStore>(home.root());
    auto runner = std::make_shared<LatchRunner>();
    RefreshScheduler scheduler({runner}, 3, 1, "grok-build", cache);
    scheduler.seedCache(CachedRun{SurfaceKey::search("read"), RefreshDepth::quick, "h", "s", 1,
                                  "grok-build", RunResult{}, RunReceipts{},
                                  Timestamp::fromSeconds(100)});
    // Marked read at 200, after its completion at 100, which makes it idle. The other seeded run
    // is never marked and so stays unread.
    cache->markRead(*cache->cachedRun(SurfaceKey::search("read")), Timestamp::fromSeconds(200));
    scheduler.seedCache(CachedRun{SurfaceKey::search("unread"), RefreshDepth::quick, "h", "s", 1,
                                  "grok-build", RunResult{}, RunReceipts{},
                                  Timestamp::fromSeconds(100)});
    auto job = scheduler.start(searchRequest("busy"), {}, kDefinition);
    // The answer has one entry per surface asked for, in the same order, duplicates included.
    // "unread" is passed twice, so it fills two entries and counts twice in the unread total.
    auto summary = scheduler.livenessSummary(
        {SurfaceKey::search("busy"), SurfaceKey::search("unread"), SurfaceKey::search("unread"),
         SurfaceKey::search("read"), SurfaceKey::search("none")});
    ASSERT_EQ(summary.surfaces.size(), 5u);
    EXPECT_EQ(summary.surfaces[0].state, SurfaceLivenessState::running);
    EXPECT_EQ(summary.surfaces[0].jobId, job.jobId);
    EXPECT_EQ(summary.surfaces[1].state, SurfaceLivenessState::unread);
    EXPECT_EQ(summary.surfaces[1], summary.surfaces[2]);
    EXPECT_EQ(summary.surfaces[3].state, SurfaceLivenessState::idle);
    EXPECT_EQ(summary.surfaces[4].state, SurfaceLivenessState::idle);
    EXPECT_EQ(summary.runningCount, 1);
    EXPECT_EQ(summary.unreadCount, 2);
    runner->release("search:busy");
    awaitJob(scheduler, job.jobId, ended);
}

// Runs in a child process for the test below: it takes the cache folder and a query, performs one
// refresh that does not wait, and exits with 0 when done, 3 after 20 seconds without an ending, or
// 4 for another ending. Its limit is below the parent's 60 seconds, so the helper reports a stuck
// job itself.
QY_TEST_HELPER(refreshOnce) {
    auto cache = std::make_shared<RunCacheStore>(args.at(0));
    auto runner = std::make_shared<LatchRunner>();
    runner->script("search:" + args.at(1), {{}, {}, posts(3, 2), false});
    RefreshScheduler scheduler({runner}, 3, 1, "grok-build", cache);
    auto job = scheduler.start(searchRequest(args.at(1)), {}, kDefinition);
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (isLive(scheduler.get(job.jobId, 0)->phase)) {
        if (std::chrono::steady_clock::now() > deadline) return 3;
        std::this_thread::sleep_for(2ms);
    }
    return scheduler.get(job.jobId, 0)->phase == JobPhase::done ? 0 : 4;
}

TEST(RefreshScheduler, CachedSnapshotsOutliveTheProcessThatRanTheJob) {
    testing::TemporaryHome home;
    Subprocess::RunOptions options;
    options.timeout = 60s;
    auto child =
        Subprocess::run(testing::helper("refreshOnce", {home.root().string(), "beans"}), options);
    ASSERT_TRUE(child.succeeded()) << child.standardError;

    auto cache = std::make_shared<RunCacheStore>(home.root());
    // This scheduler has started no job, so whatever it knows about "beans" was read from the
    // folder the child wrote to.
    RefreshScheduler scheduler({std::make_shared<LatchRunner>()}, 3, 1, "grok-build", cache);
    auto snapshot = scheduler.get(SurfaceKey::search("beans"), 17);
    ASSERT_TRUE(snapshot);
    // A snapshot made from the cache gets an id built from the surface key, and has no ledger,
    // partials or usable time. It hands the caller's cursor back unchanged, here 17.
    EXPECT_EQ(snapshot->jobId, "cached:search:beans");
    EXPECT_EQ(snapshot->phase, JobPhase::done);
    EXPECT_EQ(snapshot->result, posts(3, 2));
    EXPECT_TRUE(snapshot->activitySince.empty());
    EXPECT_TRUE(snapshot->partials.empty());
    EXPECT_EQ(snapshot->nextCursor, 17);
    EXPECT_FALSE(snapshot->usableAt);
    EXPECT_EQ(snapshot->receipts->itemsProduced, 3);
    EXPECT_EQ(snapshot->receipts->sourcesVerified, 2);
    EXPECT_EQ(snapshot->completedAt, scheduler.result(SurfaceKey::search("beans"))->completedAt);
    EXPECT_FALSE(scheduler.get(SurfaceKey::search("other"), 0));
}

TEST(RefreshScheduler, DestroyingTheSchedulerStopsEveryRunner) {
    auto runner = std::make_shared<LatchRunner>();
    {
        RefreshScheduler scheduler({runner}, 2, 1, "grok-build", nullptr);
        scheduler.start(searchRequest("a"), {}, kDefinition);
        scheduler.start(searchRequest("b"), RunStartOptions{false, 30.0}, kDefinition);
        scheduler.start(searchRequest("c"), {}, kDefinition);
        // Both runs must be inside execute before the scope ends, so that there are two waiting
        // runners to stop. "c" is still queued, and "b" has a 30 second timer pending.
        ASSERT_TRUE(runner->awaitStarted(2));
    }
    // Read without waiting, so the destructor may return only after the runners have noted the
    // stop.
    EXPECT_TRUE(runner->stopped("search:a"));
    EXPECT_TRUE(runner->stopped("search:b"));
    EXPECT_EQ(runner->started().size(), 2u) << "nothing launches while the scheduler ends";
    // A sink kept by a runner past the scheduler's end drops what it is given.
    runner->sink("search:a")(event(ActivityKind::legDone));
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry
