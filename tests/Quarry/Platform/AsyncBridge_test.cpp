/*
 * Checks how work run on pool threads comes back to the main thread through Qt's event loop.
 * waitForIdle() covers the workers but not the delivery of what they queued, so each test then
 * pumps the loop with spinUntil() until the result has run.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <semaphore>
#include <vector>

#include <QtCore/QCoreApplication>
#include <QtCore/QDeadlineTimer>
#include <QtCore/QObject>
#include <QtCore/QThread>

#include "Quarry/Platform/AsyncBridge.h"

namespace quarry {
namespace {
namespace QUARRY_UNIT {

// done() is asked once more after the five seconds, so a condition met in the last pass still
// counts.
template <class Done> bool spinUntil(Done done) {
    QDeadlineTimer deadline(5000);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

TEST(AsyncBridge, ResultsComeBackOnTheMainThreadInOrder) {
    QObject receiver;
    std::vector<int> seen;
    // Starts true and can only be cleared, so a single job run on the main thread fails the test.
    std::atomic<bool> offMain{true};
    QThread* const main = QThread::currentThread();
    for (int i = 0; i < 20; ++i) {
        AsyncBridge::runWeak(
            &receiver,
            [i, main, &offMain] {
                if (QThread::currentThread() == main) offMain = false;
                return i;
            },
            [&seen, main](int value) {
                EXPECT_EQ(QThread::currentThread(), main);
                seen.push_back(value);
            });
        // Each waits for the one before, so completion order is start order.
        ASSERT_TRUE(AsyncBridge::waitForIdle(5000));
    }
    ASSERT_TRUE(spinUntil([&] { return seen.size() == 20; }));
    for (int i = 0; i < 20; ++i) EXPECT_EQ(seen[i], i);
    EXPECT_TRUE(offMain);

    // Events posted from one worker keep their order.
    std::vector<int> events;
    // The watch is taken here on the main thread, before the job starts; the worker holds it
    // instead of the bare receiver.
    AsyncBridge::pool().start([&events, watch = AsyncBridge::watch(&receiver)] {
        for (int i = 0; i < 100; ++i)
            AsyncBridge::postTo(watch, [&events, i] { events.push_back(i); });
    });
    ASSERT_TRUE(AsyncBridge::waitForIdle(5000));
    ASSERT_TRUE(spinUntil([&] { return events.size() == 100; }));
    for (int i = 0; i < 100; ++i) EXPECT_EQ(events[i], i);
}

TEST(AsyncBridge, AWeakReceiverGoneBeforeTheResultDropsIt) {
    std::binary_semaphore release(0);
    bool delivered = false;
    auto* receiver = new QObject;
    AsyncBridge::runWeak(
        receiver, [&release] { return release.try_acquire_for(std::chrono::seconds(5)); },
        [&delivered](bool) { delivered = true; });
    // The worker is still held at the semaphore, so the receiver is gone before there is a result;
    // releasing first would let the two race.
    delete receiver;
    release.release();
    ASSERT_TRUE(AsyncBridge::waitForIdle(5000));
    // Whatever the worker queued is handed over before what is queued after it.
    bool after = false;
    AsyncBridge::toMain([&after] { after = true; });
    ASSERT_TRUE(spinUntil([&] { return after; }));
    EXPECT_FALSE(delivered);
}

TEST(AsyncBridge, AStrongHolderLivesUntilItsResultIsHandedOver) {
    struct State {
        std::atomic<int>* alive;
        explicit State(std::atomic<int>* a) : alive(a) { ++*alive; }
        ~State() { --*alive; }
        int value = 0;
    };
    std::atomic<int> alive{0};
    int result = 0;
    {
        auto state = std::make_shared<State>(&alive);
        AsyncBridge::runStrong(
            std::move(state), [](State& s) { return s.value = 7; },
            [&result](State& s, int value) { result = value + s.value; });
    }
    ASSERT_TRUE(AsyncBridge::waitForIdle(5000));
    // The worker is done, but the queued hand-over still holds the state, whose only reference was
    // moved into the bridge.
    EXPECT_EQ(alive, 1);
    // value and s.value are both 7, hence 14.
    ASSERT_TRUE(spinUntil([&] { return result == 14; }));
    ASSERT_TRUE(spinUntil([&] { return alive == 0; }));
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry
