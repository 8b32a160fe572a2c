/*
 * Checks which worker WarmGrokWorkerPool returns for a key, which one leaves when room is needed,
 * and how reaping, shutdown and the end of the program stop the agents. Most tests build workers
 * through Factory, on in-memory transports that count their terminations; the last two start real
 * agents and look at their pids. Times of use are handed in as kT0 plus an offset, so the order of
 * use is set by the test and nobody has to wait for a worker to grow idle.
 */
#include <gtest/gtest.h>

#include "QuarryEngine/Grok/WarmGrokWorkerPool.h"
#include "tests/QuarryEngine/GrokWarm/GrokWarmSupport.h"
#include "tests/support/HelperProcess.h"
#include "tests/support/TemporaryHome.h"

// A program that warms one agent in the process-wide pool and ends without shutting it down:
// arguments are the Grok command, the folder and the peer's log.
QY_TEST_HELPER(warmAndExit) {
    using namespace quarry;
    WarmGrokLaunch launch;
    launch.command = args.at(0);
    launch.model = "grok-test";
    launch.cwd = args.at(1);
    launch.environment = QuarryEnvironment::fromProcess();
    launch.extraEnv = {
        {"ACP_PEER_SCENARIO", "turn"}, {"ACP_PEER_LOG", args.at(2)}, {"ACP_PEER_LINGER", "1"}};
    const GrokSessionRecord::Key key{"ctx", "grok", "grok-test", launch.cwd};
    auto made = WarmGrokWorkerPool::shared().worker({key, launch.approval}, [&] {
        return WarmGrokWorker::launch(key, launch, Timestamp::now());
    });
    // The exit code tells the calling test that no agent was warmed, which could otherwise look
    // like one that was stopped in time.
    if (!made || !made.value()->warm(Timestamp::now()).ok()) return 2;
    return 0;
}

namespace quarry {
namespace {
namespace QUARRY_UNIT {

using namespace std::chrono_literals;
using testing::MemoryTransport;

const Timestamp kT0 = Timestamp::fromSeconds(1'700'000'000);

// The folder, agent and model are fixed, so two keys differ by context or approval alone.
WarmGrokWorkerPool::Key key(const std::string& context,
                            GrokToolApproval approval = GrokToolApproval::approveAll) {
    return {{context, "grok", "grok-test", "/w"}, approval};
}

// Builds in-memory workers and remembers their transports.
struct Factory {
    // In the order they were built: index 1 belongs to the second worker made.
    std::vector<std::shared_ptr<MemoryTransport>> transports;
    int calls = 0;
    // Runs inside the pool's lookup, just before the new worker exists, so a test can see the
    // state of the pool's workers at that moment.
    std::function<void()> beforeEach;

    WarmGrokWorkerPool::Factory make(const std::string& context, Timestamp at) {
        // Holds a pointer to this Factory, which must outlive the returned function; the context
        // and the time are copied. The time becomes the worker's first time of use.
        return [this, context, at]() -> WarmGrokWorkerPool::FactoryResult {
            ++calls;
            if (beforeEach) beforeEach();
            auto transport = std::make_shared<MemoryTransport>(MemoryTransport::answering());
            transports.push_back(transport);
            return std::make_shared<WarmGrokWorker>(
                GrokSessionRecord::Key{context, "grok", "grok-test", "/w"}, transport, "/w", at);
        };
    }
};

// Looks a worker up and turns an error into a test failure and null.
std::shared_ptr<WarmGrokWorker> get(WarmGrokWorkerPool& pool, const WarmGrokWorkerPool::Key& k,
                                    const WarmGrokWorkerPool::Factory& factory) {
    auto result = pool.worker(k, factory);
    if (result) return result.value();
    ADD_FAILURE() << result.error().message;
    return nullptr;
}

// The workers are made at 1, 2 and 3 s, but warming moves a to 10 s. That leaves b, at 2 s, as the
// one used longest ago, although a was built first.
TEST(WarmGrokWorkerPool, TheLeastRecentlyUsedWorkerMakesRoomBeforeTheNextIsBuilt) {
    WarmGrokWorkerPool pool(3);
    Factory factory;
    auto a = get(pool, key("a"), factory.make("a", kT0 + 1s));
    auto b = get(pool, key("b"), factory.make("b", kT0 + 2s));
    auto c = get(pool, key("c"), factory.make("c", kT0 + 3s));
    ASSERT_TRUE(a->warm(kT0 + 10s).ok());
    // A lookup of a live worker returns it as it is and builds nothing.
    EXPECT_EQ(get(pool, key("b"), factory.make("b", kT0 + 20s)), b);
    // A lookup does not count as use: b keeps its 2 s, and the 20 s of the factory that was not
    // called has no effect.
    EXPECT_EQ(b->lastUsedAt(), kT0 + 2s);
    EXPECT_EQ(factory.calls, 3);

    // Stopping the old agent first keeps the number running at once within the limit of three.
    factory.beforeEach = [&] { EXPECT_TRUE(b->isDead()) << "b is shut down before d is built"; };
    auto d = get(pool, key("d"), factory.make("d", kT0 + 4s));
    EXPECT_EQ(pool.count(), 3u);
    EXPECT_TRUE(b->isDead());
    EXPECT_EQ(factory.transports[1]->terminations(), 1);
    for (auto& w : {a, c, d}) EXPECT_FALSE(w->isDead());
    // The evicted worker is not brought back; its key gets a new one. The hook runs for this build
    // too and still holds, since the first b stays dead.
    EXPECT_NE(get(pool, key("b"), factory.make("b", kT0 + 5s)), b);
}

// Both places are taken, but one by a dead worker. Its successor takes that place, so b must
// survive.
TEST(WarmGrokWorkerPool, ADeadWorkerIsReplacedWithoutEvictingAnother) {
    WarmGrokWorkerPool pool(2);
    Factory factory;
    auto a = get(pool, key("a"), factory.make("a", kT0));
    auto b = get(pool, key("b"), factory.make("b", kT0 + 1s));
    ASSERT_TRUE(a->warm(kT0).ok());
    // Its agent goes away by itself while idle.
    factory.transports[0]->hangUp();
    // A warmed worker may notice the lost agent a little later, so its state is polled for up to 5
    // s.
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (!a->isDead() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(5ms);
    ASSERT_TRUE(a->isDead());
    auto replacement = get(pool, key("a"), factory.make("a", kT0 + 2s));
    EXPECT_NE(replacement, a);
    EXPECT_FALSE(b->isDead());
    EXPECT_EQ(pool.count(), 2u);
    EXPECT_GE(factory.transports[0]->terminations(), 1) << "the dropped worker's agent is stopped";
}

TEST(WarmGrokWorkerPool, ToolApprovalIsPartOfTheKey) {
    WarmGrokWorkerPool pool(3);
    Factory factory;
    // Not even started: an agent that is gone is noticed all the same.
    auto early = get(pool, key("early"), factory.make("early", kT0));
    factory.transports[0]->hangUp();
    EXPECT_TRUE(early->isDead());
    EXPECT_NE(get(pool, key("early"), factory.make("early", kT0)), early);
    // Removes the replacement, so that the count at the end covers only the two workers of context
    // "a".
    pool.shutdown(key("early"));
    auto approving = get(pool, key("a"), factory.make("a", kT0));
    // The two keys differ in approval alone. Sharing one worker would hand a call that refuses all
    // tools an agent started to approve them.
    auto refusing = get(pool, key("a", GrokToolApproval::refuseAll), factory.make("a", kT0));
    EXPECT_NE(approving, refusing);
    EXPECT_EQ(pool.count(), 2u);
}

// Limits of 0 and -2 are raised to 1, so the pool can hold the worker it is asked for. The second
// key then pushes out the first.
TEST(WarmGrokWorkerPool, LimitsBelowOneAdmitOneWorker) {
    for (int limit : {0, -2}) {
        WarmGrokWorkerPool pool(limit);
        EXPECT_EQ(pool.maxWorkers(), 1);
        Factory factory;
        auto a = get(pool, key("a"), factory.make("a", kT0));
        auto b = get(pool, key("b"), factory.make("b", kT0));
        EXPECT_TRUE(a->isDead());
        EXPECT_EQ(pool.count(), 1u);
    }
}

TEST(WarmGrokWorkerPool, ReapingShutdownAndFactoryFailures) {
    WarmGrokWorkerPool pool(3);
    Factory factory;
    auto old = get(pool, key("old"), factory.make("old", kT0 - 601s));
    auto edge = get(pool, key("edge"), factory.make("edge", kT0 - 600s));
    auto fresh = get(pool, key("fresh"), factory.make("fresh", kT0));
    // The limit is exclusive: 601 s without use is too long, exactly 600 s is not.
    pool.reapIdle(600, kT0);
    EXPECT_TRUE(old->isDead());
    EXPECT_FALSE(edge->isDead());
    EXPECT_EQ(pool.count(), 2u);

    pool.shutdown(key("edge"));
    EXPECT_TRUE(edge->isDead());
    EXPECT_EQ(pool.count(), 1u);
    // A key without a worker is no error and changes nothing; the count is still 1 further down.
    pool.shutdown(key("nobody"));

    // A failed build leaves no entry behind, and the factory's error reaches the caller unchanged.
    auto failed = pool.worker(key("broken"), [] {
        return WarmGrokWorkerPool::FactoryResult(FileError::fromErrno(ENOENT));
    });
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().code, ENOENT);
    EXPECT_EQ(pool.count(), 1u);

    pool.shutdownAll();
    EXPECT_TRUE(fresh->isDead());
    EXPECT_EQ(pool.count(), 0u);
}

// Real agents: every one that leaves the pool is gone, checked by its pid.
TEST(WarmGrokWorkerPool, EvictedAndRemainingAgentsAreStoppedAndReaped) {
    testing::TemporaryHome home;
    const auto log = home.base() / "peer.log";
    const auto command = testing::writePeerCommand(home.base() / "bin");
    WarmGrokWorkerPool pool(3);
    const std::string folder = home.base().string();
    const auto environment = home.programEnvironment();
    auto factoryFor = [&](const std::string& context, Timestamp at) {
        // Copies all it uses, so the returned function does not depend on the context string
        // passed by reference.
        return [=]() -> WarmGrokWorkerPool::FactoryResult {
            WarmGrokLaunch launch;
            launch.command = command;
            launch.model = "grok-test";
            launch.cwd = folder;
            launch.environment = environment;
            launch.extraEnv = {{"ACP_PEER_SCENARIO", "turn"}, {"ACP_PEER_LOG", log.string()}};
            launch.killGrace = 300ms;
            return WarmGrokWorker::launch({context, "grok", "grok-test", launch.cwd}, launch, at);
        };
    };
    auto pidsStarted = [&] { return testing::launchedPids(home.base() / "bin"); };
    // Four workers for three places, last used at 0, 1, 2 and 3 s: looking up the fourth evicts
    // c0. Each is warmed before the next lookup, so its agent is running by then.
    for (int i = 0; i < 4; ++i) {
        auto w = get(pool, key("c" + std::to_string(i)),
                     factoryFor("c" + std::to_string(i), kT0 + std::chrono::seconds(i)));
        ASSERT_TRUE(w);
        ASSERT_TRUE(w->warm(kT0 + std::chrono::seconds(i)).ok());
    }
    // The checks below rely on the pids being in the order of starting, with c0 first.
    auto pids = pidsStarted();
    ASSERT_EQ(pids.size(), 4u);
    EXPECT_TRUE(testing::processGone(pids[0])) << "the least recently used agent was evicted";
    for (int i = 1; i < 4; ++i) EXPECT_FALSE(testing::processGone(pids[i]));
    pool.shutdownAll();
    // The pids are checked without waiting, so shutdownAll() must return only when the agents have
    // been reaped.
    for (auto pid : pids) EXPECT_TRUE(testing::processGone(pid)) << pid;
}

TEST(WarmGrokWorkerPool, NoAgentOutlivesTheProgram) {
    testing::TemporaryHome home;
    const auto log = home.base() / "peer.log";
    const auto command = testing::writePeerCommand(home.base() / "bin");
    // The shared pool lives as long as its process, so its clean-up at exit can only be watched
    // from outside, with the helper run as a program of its own.
    Subprocess::RunOptions run;
    run.timeout = 60s;
    auto result = Subprocess::run(
        testing::helper("warmAndExit", {command, home.base().string(), log.string()}), run);
    ASSERT_TRUE(result.succeeded()) << result.standardError;
    // The agent belonged to a program that has ended, so its pid is taken from the record left in
    // the command's folder.
    const auto pids = testing::launchedPids(home.base() / "bin");
    ASSERT_EQ(pids.size(), 1u);
    // This agent would keep running after its input ends; the exiting program stopped it.
    EXPECT_TRUE(testing::waitGone(pids[0]));
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry
