/*
 * Tests how GrokWorkerQueue runs batches of units under a limit, and how AsyncSemaphore serves its
 * waiters. A scripted runner stands in for Grok: the prompt of a unit decides whether it answers,
 * fails, hangs or waits at a gate, and counters under one mutex record how many units ran and
 * overlapped. run() blocks until its batch is finished, so tests that step in midway call it on a
 * thread, wait for the runner to reach a known count, and only then cancel, stop or open the gate.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "QuarryEngine/Grok/AsyncSemaphore.h"
#include "QuarryEngine/Grok/GrokWorkerQueue.h"

namespace quarry {
namespace {
namespace QUARRY_UNIT {

using namespace std::chrono_literals;

// A runner whose units answer "done:<prompt>", fail for a prompt "fail", wait for their stop for
// a prompt "hang", and wait for open() for a prompt "gate"; it counts how many run at once.
class ScriptedRunner final : public GrokCommandRunner {
public:
    Result<std::string, GrokRunnerError> runUnit(const GrokWorkUnit& unit,
                                                 std::stop_token stop) override {
        // Has to come before the lock below, because enter() takes the same mutex and that mutex
        // isn't recursive.
        enter();
        Result<std::string, GrokRunnerError> out = "done:" + unit.prompt;
        std::unique_lock lock(mutex_);
        if (unit.prompt == "fail") {
            out = GrokRunnerError{"grok exited 2"};
        } else if (unit.prompt == "hang") {
            // The condition is never true, so only the stop token ends this wait. The unit then
            // still returns "done:hang", which leaves it to the queue to report the time-out or
            // the stop.
            changed_.wait(lock, stop, [] { return false; });
        } else if (unit.prompt == "gate") {
            changed_.wait(lock, stop, [&] { return open_; });
        } else {
            // Holds the unit for 30 ms so that units allowed to run together do overlap and peak()
            // can see it.
            changed_.wait_for(lock, stop, 30ms, [] { return false; });
        }
        // The waits return with the mutex held again, so the count changes under the lock. The
        // waiters are told after the unlock.
        --running_;
        lock.unlock();
        changed_.notify_all();
        return out;
    }
    // The gate stays open for good, so units that arrive later pass without waiting.
    void open() {
        {
            std::lock_guard lock(mutex_);
            open_ = true;
        }
        changed_.notify_all();
    }
    // Waits for exactly n running units, not at least n, and gives up after 10 s.
    bool waitRunning(int n) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, 10s, [&] { return running_ == n; });
    }
    int peak() const {
        std::lock_guard lock(mutex_);
        return peak_;
    }
    int calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }

private:
    void enter() {
        {
            std::lock_guard lock(mutex_);
            ++calls_;
            // Count and peak change in one step under the lock, so no overlap can be missed
            // between them.
            peak_ = std::max(peak_, ++running_);
        }
        changed_.notify_all();
    }
    mutable std::mutex mutex_;
    // The _any variant is needed for the waits that take a stop token, which
    // std::condition_variable doesn't offer.
    std::condition_variable_any changed_;
    int running_ = 0, peak_ = 0, calls_ = 0;
    bool open_ = false;
};

// The role is derived from the prompt, so the expected results can name it, as in "role-hang". The
// timeout is in seconds.
GrokWorkUnit unit(std::string id, std::string prompt = "p", double timeout = 30) {
    return {std::move(id), "role-" + prompt, std::move(prompt), "/tmp", timeout};
}

std::vector<std::string> ids(const std::vector<WorkUnitResult>& results) {
    std::vector<std::string> out;
    for (const auto& r : results) out.push_back(r.unitId);
    return out;
}

TEST(GrokWorkerQueue, ABatchRunsWithinItsLimitAndComesBackSortedById) {
    auto runner = std::make_shared<ScriptedRunner>();
    GrokWorkerQueue queue(runner, 2, 1);
    EXPECT_TRUE(queue.run({}, QueuePriority::interactive).empty());
    const auto results = queue.run({unit("u5"), unit("u3"), unit("u1"), unit("u4"), unit("u2")},
                                   QueuePriority::interactive);
    EXPECT_EQ(ids(results), (std::vector<std::string>{"u1", "u2", "u3", "u4", "u5"}));
    for (const auto& r : results)
        EXPECT_EQ(r,
                  (WorkUnitResult{r.unitId, "role-p", WorkUnitStatus::ok, "done:p", std::nullopt}));
    // Five units under an interactive limit of 2 must reach that limit and not pass it.
    EXPECT_EQ(runner->peak(), 2);
}

TEST(GrokWorkerQueue, LimitsBelowOneRunUnitsOneAfterTheOther) {
    auto runner = std::make_shared<ScriptedRunner>();
    // Limits of 0 and -3 both act as 1. Taken literally they would leave no unit able to run.
    GrokWorkerQueue queue(runner, 0, -3);
    for (auto priority : {QueuePriority::interactive, QueuePriority::background})
        queue.run({unit("a"), unit("b"), unit("c")}, priority);
    EXPECT_EQ(runner->peak(), 1);
}

TEST(GrokWorkerQueue, IdsSortByTheirCanonicalForm) {
    GrokWorkerQueue queue(std::make_shared<ScriptedRunner>(), 4, 4);
    // A decomposed "é" sorts as the precomposed one, after "f".
    const auto results = queue.run({unit("e\u0301x"), unit("f"), unit("E"), unit("\u00e9a")},
                                   QueuePriority::background);
    // By plain bytes the decomposed id begins with an "e" and would come before "f". In canonical
    // form both accented ids begin with the same letter, so "a" against "x" decides between them.
    EXPECT_EQ(ids(results), (std::vector<std::string>{"E", "f", "\u00e9a", "e\u0301x"}));
}

TEST(GrokWorkerQueue, FailuresTimeOutsAndInvalidLimits) {
    auto runner = std::make_shared<ScriptedRunner>();
    GrokWorkerQueue queue(runner, 4, 4);
    // Only the first two units reach the runner. The limits -1, NaN and 1e300 are unusable, so
    // those units fail without being run.
    const auto results = queue.run({unit("1", "fail"), unit("2", "hang", 0.25), unit("3", "p", -1),
                                    unit("4", "p", std::nan("")), unit("5", "p", 1e300)},
                                   QueuePriority::interactive);
    ASSERT_EQ(results.size(), 5u);
    EXPECT_EQ(results[0], (WorkUnitResult{"1", "role-fail", WorkUnitStatus::failed, std::nullopt,
                                          "grok exited 2"}));
    EXPECT_EQ(results[1], (WorkUnitResult{"2", "role-hang", WorkUnitStatus::timedOut, std::nullopt,
                                          "timed out after 0.25s"}));
    for (int i = 2; i < 5; ++i) {
        EXPECT_EQ(results[i].status, WorkUnitStatus::failed);
        EXPECT_FALSE(results[i].output);
    }
    EXPECT_EQ(runner->calls(), 2) << "a unit without a usable limit never runs";
}

TEST(GrokWorkerQueue, TimeoutTexts) {
    // Whole seconds keep one decimal, so 30 becomes "30.0s", while other values show just the
    // digits they need.
    const std::vector<std::pair<double, std::string>> cases = {{30, "timed out after 30.0s"},
                                                               {0.25, "timed out after 0.25s"},
                                                               {0, "timed out after 0.0s"},
                                                               {1.1, "timed out after 1.1s"},
                                                               {120.5, "timed out after 120.5s"}};
    for (const auto& [seconds, text] : cases)
        EXPECT_EQ(GrokWorkerQueue::timeoutText(seconds), text);
}

TEST(GrokWorkerQueue, CancelAllLetsRunningUnitsFinishAndStopsTheRest) {
    auto runner = std::make_shared<ScriptedRunner>();
    GrokWorkerQueue queue(runner, 2, 2);
    std::vector<WorkUnitResult> results;
    std::thread batch([&] {
        results = queue.run({unit("a", "gate"), unit("b", "gate"), unit("c", "gate"),
                             unit("d", "gate"), unit("e", "gate")},
                            QueuePriority::interactive);
    });
    ASSERT_TRUE(runner->waitRunning(2));
    // Must come before open(). Otherwise the two running units could finish first and pass their
    // permits on to waiting ones.
    queue.cancelAll();
    runner->open();
    batch.join();
    int ok = 0, cancelled = 0;
    for (const auto& r : results) {
        if (r.status == WorkUnitStatus::ok) ++ok;
        if (r.status == WorkUnitStatus::cancelled) {
            ++cancelled;
            EXPECT_FALSE(r.output);
            EXPECT_FALSE(r.error);
        }
    }
    EXPECT_EQ(ok, 2);
    EXPECT_EQ(cancelled, 3);
    // The cancellation outlasts the batch: later units come back cancelled too, and the runner's
    // call count stays at 2.
    const auto later = queue.run({unit("x"), unit("y")}, QueuePriority::background);
    for (const auto& r : later) EXPECT_EQ(r.status, WorkUnitStatus::cancelled);
    EXPECT_EQ(runner->calls(), 2);
}

TEST(GrokWorkerQueue, TwoBatchesDoNotShareTheirPermits) {
    auto runner = std::make_shared<ScriptedRunner>();
    GrokWorkerQueue queue(runner, 1, 1);
    std::thread first([&] { queue.run({unit("a", "gate")}, QueuePriority::interactive); });
    std::thread second([&] { queue.run({unit("b", "gate")}, QueuePriority::interactive); });
    // With a limit of 1 for each batch, two units can be running only if every run() has permits
    // of its own.
    EXPECT_TRUE(runner->waitRunning(2));
    runner->open();
    first.join();
    second.join();
}

TEST(GrokWorkerQueue, StoppingTheCallerFailsItsRunningUnits) {
    auto runner = std::make_shared<ScriptedRunner>();
    GrokWorkerQueue queue(runner, 1, 1);
    std::stop_source caller;
    std::vector<WorkUnitResult> results;
    std::thread batch([&] {
        results = queue.run({unit("a", "hang"), unit("b", "hang")}, QueuePriority::background,
                            caller.get_token());
    });
    // One unit hangs in the runner while the other still waits for the single permit. The caller's
    // stop ends both as failed with the text "cancelled", unlike cancelAll(), which gives the
    // status cancelled and no error.
    ASSERT_TRUE(runner->waitRunning(1));
    caller.request_stop();
    batch.join();
    ASSERT_EQ(results.size(), 2u);
    for (const auto& r : results)
        EXPECT_EQ(r, (WorkUnitResult{r.unitId, "role-hang", WorkUnitStatus::failed, std::nullopt,
                                     "cancelled"}));
}

TEST(AsyncSemaphore, WaitersAreServedInTheOrderTheyCame) {
    // A count of 0 acts as 1, so the acquire below succeeds and holds the only permit.
    AsyncSemaphore semaphore(0);
    ASSERT_TRUE(semaphore.acquire());
    std::mutex mutex;
    std::vector<int> order;
    std::vector<std::thread> waiters;
    // The next thread starts only once this one is seen waiting, which fixes the order of arrival
    // as 0, 1, 2.
    for (int i = 0; i < 3; ++i) {
        waiters.emplace_back([&, i] {
            ASSERT_TRUE(semaphore.acquire());
            {
                std::lock_guard lock(mutex);
                order.push_back(i);
            }
            semaphore.release();
        });
        while (semaphore.waiting() != static_cast<std::size_t>(i + 1)) std::this_thread::yield();
    }
    // Frees the permit held since the start. Each waiter records its number before it releases, so
    // the list shows the order of service.
    semaphore.release();
    for (auto& w : waiters) w.join();
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));

    std::stop_source stop;
    // Takes the permit again, so that the next thread has to wait and can be stopped while
    // waiting.
    ASSERT_TRUE(semaphore.acquire());
    std::thread stopped([&] { EXPECT_FALSE(semaphore.acquire(stop.get_token())); });
    while (semaphore.waiting() != 1) std::this_thread::yield();
    stop.request_stop();
    stopped.join();
    // A stopped waiter must leave the line, or a later release could hand the permit to a thread
    // that is gone.
    EXPECT_EQ(semaphore.waiting(), 0u);
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry
