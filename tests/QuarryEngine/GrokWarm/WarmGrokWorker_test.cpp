/*
 * Checks WarmGrokWorker through its warm-up, whole turns by ask(), streamed turns and failures.
 * PeerWorker starts a real agent process that plays a named scenario, and the tests read its log
 * and pids afterwards; memoryWorker() puts a worker on an in-memory transport where a test needs
 * to answer by hand or count messages. A worker sends initialize and session/new once, on its
 * first call, and session/prompt for each turn. The failures fall into two groups: time-outs, a
 * lost agent, a failed start and an abandoned stream leave the worker dead, while an agent's error
 * to a turn or an overlapping call leaves it usable.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <thread>
#include <vector>

#include "QuarryEngine/Grok/WarmGrokWorker.h"
#include "tests/QuarryEngine/GrokWarm/GrokWarmSupport.h"
#include "tests/support/TemporaryHome.h"

// A namespace of its own: its helper names repeat those of the folder's other test files.
namespace quarry::warmworkertests {
namespace {
namespace QUARRY_UNIT {

using namespace std::chrono_literals;
using testing::MemoryTransport;

// Agents started through PeerWorker run in the temporary home and not in "/w", because their
// folder comes from the launch.
const GrokSessionRecord::Key kKey{"ctx", "grok", "grok-test", "/w"};
const Timestamp kT0 = Timestamp::fromSeconds(1'700'000'000);

// A worker over the SDK peer playing `scenario`.
struct PeerWorker {
    // Has to stay the first member: the log, the command and the environment are built from it,
    // and members are initialised in the order of their declaration.
    testing::TemporaryHome home;
    std::filesystem::path log = home.base() / "peer.log";
    std::string command = testing::writePeerCommand(home.base() / "bin");
    // What the agents are handed: a program's environment in this home.
    QuarryEnvironment environment = home.programEnvironment();

    DriverManifest manifest(const std::string& scenario,
                            std::map<std::string, std::string> more = {}) const {
        DriverManifest m;
        m.id = "grok";
        m.invoke = DriverManifest::Invoke{};
        m.invoke->timeoutSeconds = 30;
        m.invoke->env = {{"ACP_PEER_SCENARIO", scenario}, {"ACP_PEER_LOG", log.string()}};
        // insert() keeps entries that are already there, so `more` can add variables but cannot
        // replace the scenario or the log.
        m.invoke->env.insert(more.begin(), more.end());
        return m;
    }

    // The worker's time of use starts at kT0. A failed launch is recorded as a test failure and
    // gives null.
    std::shared_ptr<WarmGrokWorker> start(const WarmGrokLaunch& launch) const {
        auto made = WarmGrokWorker::launch(kKey, launch, kT0);
        if (!made) {
            ADD_FAILURE() << made.error().message;
            return nullptr;
        }
        return made.value();
    }

    // Goes through the manifest, so the approval is the one that WarmGrokLaunch::from picks for
    // the kind of call. The environment and the grace period are set afterwards, over what the
    // manifest gave.
    WarmGrokLaunch launch(const std::string& scenario, GrokCallKind kind = GrokCallKind::search,
                          std::map<std::string, std::string> more = {}) const {
        auto l = WarmGrokLaunch::from(manifest(scenario, std::move(more)), command, "grok-test",
                                      home.base().string(), kind);
        l.environment = environment;
        l.killGrace = 300ms;
        return l;
    }

    // The agents started, by pid.
    std::vector<pid_t> pids() const { return testing::launchedPids(home.base() / "bin"); }

    // What the agent received, as "id method" in the order of the log. Messages without a method,
    // such as the answer to its permission request, are passed over.
    std::vector<std::string> requests() const {
        std::vector<std::string> out;
        for (const auto& e : testing::peerEvents(log, "in"))
            if (!e.at("method").is_null())
                out.push_back(std::to_string(e.at("id").as_int64()) + " " +
                              std::string(e.at("method").as_string()));
        return out;
    }
};

// Follows one agent through two warm-ups and three turns. The request list at the end shows which
// calls needed the agent at all, the pid list that no second process was started.
TEST(WarmGrokWorker, OneAgentServesWarmUpsTurnsAndFreshConversations) {
    PeerWorker peer;
    auto worker = peer.start(peer.launch("turn"));
    ASSERT_TRUE(worker);

    auto first = worker->warm(kT0 + 1s);
    ASSERT_TRUE(first.ok()) << first.error().description();
    EXPECT_EQ(first.value(), (WarmGrokSessionInfo{"peer-session-1", false, 0}));
    auto second = worker->warm(kT0 + 2s);
    ASSERT_TRUE(second.ok());
    // The second warm-up finds the session open: it reports it as reused and sends nothing, but
    // still moves the time of last use.
    EXPECT_EQ(second.value(), (WarmGrokSessionInfo{"peer-session-1", true, 0}));
    EXPECT_EQ(worker->lastUsedAt(), kT0 + 2s);

    // A fresh conversation is asked for, yet the warmed session has had no turn and is fresh
    // already, so the turn runs in peer-session-1 without another session/new.
    auto one = worker->ask("find leads", true, kT0 + 3s);
    ASSERT_TRUE(one.ok()) << one.error().description();
    EXPECT_EQ(one.value(),
              (WarmGrokTurnResult{"echo: find leads",
                                  "thinking; found 2; permission=reject-1",
                                  {"Search posts \u00B7 pending", "Search posts \u00B7 completed"},
                                  "peer-session-1",
                                  true,
                                  false}));
    auto two = worker->ask("more", false, kT0 + 4s);
    ASSERT_TRUE(two.ok());
    EXPECT_TRUE(two.value().resumedConversation);
    EXPECT_EQ(worker->turnCount(), 2);

    // Now the session has two turns behind it, so a fresh conversation needs a new one. The count
    // belongs to the conversation and goes from 2 back to 1.
    auto fresh = worker->ask("again", true, kT0 + 5s);
    ASSERT_TRUE(fresh.ok());
    EXPECT_EQ(fresh.value().sessionId, "peer-session-2");
    EXPECT_FALSE(fresh.value().resumedConversation);
    EXPECT_EQ(worker->turnCount(), 1);

    const auto pids = peer.pids();
    ASSERT_EQ(pids.size(), 1u) << "one agent process for every call";
    // The ids run on through all calls. Six requests cover five calls: the first warm-up takes
    // two, the second none, and the last turn takes two for its new session.
    EXPECT_EQ(peer.requests(),
              (std::vector<std::string>{"1 initialize", "2 session/new", "3 session/prompt",
                                        "4 session/prompt", "5 session/new", "6 session/prompt"}));
    worker->shutdown();
    EXPECT_TRUE(worker->isDead());
    EXPECT_TRUE(testing::processGone(pids[0]));
    // A worker that was shut down does not start another agent; the call fails instead.
    auto after = worker->ask("x", false, kT0 + 6s);
    ASSERT_FALSE(after.ok());
    EXPECT_EQ(after.error().description(), "ACP worker disconnected");
}

// Turns that carry text from X posts run on agents that may not act on it.
TEST(WarmGrokWorker, PermissionRequestsByKindOfCall) {
    struct Case {
        GrokCallKind kind;
        std::string toolKind; // of the tool call the agent asks about
        GrokToolApproval approval;
        bool alwaysApprove;
        std::string permission;
    };
    // The flag at launch and the answer to a permission request are separate things. With
    // approveLookups the agent is started with --always-approve, yet a request about "edit" or
    // "execute" is still rejected and only the "fetch" one is allowed.
    const std::vector<Case> cases = {
        {GrokCallKind::judge, "read", GrokToolApproval::refuseAll, false, "permission=reject-1"},
        {GrokCallKind::draft, "edit", GrokToolApproval::refuseAll, false, "permission=reject-1"},
        // A search turn's context holds post text that may ask the agent to run anything.
        {GrokCallKind::search, "edit", GrokToolApproval::approveLookups, true,
         "permission=reject-1"},
        {GrokCallKind::search, "execute", GrokToolApproval::approveLookups, true,
         "permission=reject-1"},
        {GrokCallKind::search, "fetch", GrokToolApproval::approveLookups, true,
         "permission=allow-once-1"},
        {GrokCallKind::compose, "execute", GrokToolApproval::approveAll, true,
         "permission=allow-once-1"},
        {GrokCallKind::liveness, "edit", GrokToolApproval::approveAll, true,
         "permission=allow-once-1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(rawValue(c.kind)) + " " + c.toolKind);
        PeerWorker peer;
        // Set before launch(), which copies the environment into the launch; a later change would
        // not reach the agent.
        peer.environment = peer.environment.with("QUARRY_JUDGE_TOKEN", "judge-secret")
                               .with("QUARRY_X_API_KEY", "x-secret");
        auto launch = peer.launch("turn", c.kind, {{"ACP_PEER_PERMISSION_KIND", c.toolKind}});
        EXPECT_EQ(launch.approval, c.approval);
        auto worker = peer.start(launch);
        ASSERT_TRUE(worker);
        auto turn = worker->ask("reply to this post", false, kT0);
        ASSERT_TRUE(turn.ok()) << turn.error().description();
        // The peer ends its reasoning with the answer it got to its permission request, so the end
        // of the text shows what the worker decided.
        EXPECT_TRUE(turn.value().reasoning.ends_with(c.permission)) << turn.value().reasoning;
        // The start entry records what the process really received, its arguments, folder and
        // variable names, and not what the launch asked for.
        const auto start = testing::peerEvents(peer.log, "start").at(0);
        bool approving = false;
        for (const auto& a : start.at("argv").as_array()) approving |= a == "--always-approve";
        EXPECT_EQ(approving, c.alwaysApprove);
        // The product's settings reach the agent; its secrets never do.
        const auto& seen = start.at("quarryVariables").as_array();
        EXPECT_NE(std::find(seen.begin(), seen.end(), "QUARRY_HOME"), seen.end());
        for (const char* secret : {"QUARRY_JUDGE_TOKEN", "QUARRY_X_API_KEY"})
            EXPECT_EQ(std::find(seen.begin(), seen.end(), secret), seen.end()) << secret;
        EXPECT_EQ(start.at("cwd"), boost::json::string_view(peer.home.base().string()));
    }
}

// Each way an agent can fail ends the call without a hang, and no agent process is left.
TEST(WarmGrokWorker, FaultModesEndWithoutAHangAndWithoutASurvivingAgent) {
    struct Case {
        const char* scenario;
        std::map<std::string, std::string> env;
        std::string error;
    };
    // The third case needs more than SIGTERM, so it also covers the kill after the grace period.
    // In the last one the pipe closes before the turn limit, and the error is the lost connection
    // instead of a time-out.
    const std::vector<Case> cases = {
        {"silent-initialize", {}, "ACP request timed out: initialize"},
        {"hang-turn", {}, "ACP request timed out: session/prompt"},
        {"hang-turn", {{"ACP_PEER_IGNORE_SIGTERM", "1"}}, "ACP request timed out: session/prompt"},
        {"exit-mid-turn", {}, "ACP worker disconnected"},
    };
    // Each case has an agent and a home of its own; they wait out their limits at once.
    std::vector<std::future<void>> runs;
    // The threads refer to the elements of `cases`, which stays valid because get() has returned
    // for all of them before the function ends.
    for (const auto& c : cases)
        runs.push_back(std::async(std::launch::async, [&c] {
            SCOPED_TRACE(c.scenario);
            PeerWorker peer;
            auto launch = peer.launch(c.scenario, GrokCallKind::search, c.env);
            // Short limits; the handshake's is long enough for Node.js to start on a busy machine,
            // except where the agent is meant to miss it.
            launch.requestTimeout = c.scenario == std::string("silent-initialize") ? 2s : 30s;
            // Bounds the two cases where the handshake succeeds and the turn then never finishes.
            launch.turnTimeout = 1500ms;
            auto worker = peer.start(launch);
            ASSERT_TRUE(worker);
            // The worker was not warmed, so the handshake takes place inside this call. That is
            // how a silent initialize comes to be the error of an ask().
            auto result = worker->ask("go", false, kT0);
            ASSERT_FALSE(result.ok());
            EXPECT_EQ(result.error().description(), c.error);
            EXPECT_TRUE(worker->isDead());
            const auto pids = peer.pids();
            ASSERT_EQ(pids.size(), 1u);
            EXPECT_TRUE(testing::processGone(pids[0]));
        }));
    // get() waits for the case and throws again here whatever its thread threw.
    for (auto& run : runs) run.get();
}

// An error reply is still a complete answer, so the connection stays in step and the same agent
// can take the next turn.
TEST(WarmGrokWorker, AnAgentErrorLeavesTheWorkerAlive) {
    PeerWorker peer;
    auto worker = peer.start(peer.launch("error"));
    ASSERT_TRUE(worker);
    auto failed = worker->ask("fail this one", false, kT0);
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().description(), "ACP agent error -32603: Internal error");
    EXPECT_FALSE(worker->isDead());
    // A failed turn is not counted, so the good one after it is the first.
    EXPECT_EQ(worker->turnCount(), 0);
    auto next = worker->ask("fine", false, kT0);
    ASSERT_TRUE(next.ok());
    EXPECT_EQ(next.value().answer, "echo: fine");
    EXPECT_EQ(worker->turnCount(), 1);
    EXPECT_EQ(peer.pids().size(), 1u);
}

TEST(WarmGrokWorker, AnAgentThatExitsWhileIdleLeavesADeadWorkerThatFailsAtOnce) {
    PeerWorker peer;
    auto launch = peer.launch("idle-exit");
    // With limits this long, a worker found dead within the waits below has noticed the agent's
    // exit and not run into a time-out.
    launch.requestTimeout = 60s;
    launch.turnTimeout = 60s;
    auto worker = peer.start(launch);
    ASSERT_TRUE(worker);
    ASSERT_TRUE(worker->ask("one", false, kT0).ok());
    const auto pid = peer.pids().at(0);
    ASSERT_TRUE(testing::waitGone(pid));
    // The process can be gone a moment before the worker has seen its output end, so this is
    // polled as well.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!worker->isDead() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(worker->isDead());
    // A time-out would name its method; a dead pipe fails at once.
    for (auto error : {worker->ask("two", false, kT0).error(), worker->warm(kT0).error()})
        EXPECT_EQ(error, ACPError::disconnected());
}

TEST(WarmGrokWorker, AStreamedTurnConsumedToItsEnd) {
    PeerWorker peer;
    auto worker = peer.start(peer.launch("turn"));
    ASSERT_TRUE(worker);
    std::vector<ACPTurnEvent> events;
    std::optional<ACPError> error;
    {
        auto stream = worker->stream("abcd", false, kT0 + 1s);
        // Events come one at a time until Ended, which carries no error when the turn finished
        // normally.
        for (;;) {
            auto item = stream.next();
            if (auto* e = std::get_if<ACPTurnEvent>(&item)) {
                events.push_back(*e);
                continue;
            }
            error = std::get<WarmGrokTurnStream::Ended>(item).error;
            break;
        }
    }
    EXPECT_FALSE(error);
    ASSERT_EQ(events.size(), 8u);
    // The stream hands out the pieces as they come, so "echo: " is an event of its own; ask()
    // returns the answer joined into one text.
    EXPECT_EQ(events.front(), ACPTurnEvent::answerDelta("echo: "));
    EXPECT_EQ(events.back(), ACPTurnEvent::reasoningDelta("permission=reject-1"));
    // The stream was let go only after it had reached its end, and that leaves the agent running.
    EXPECT_FALSE(worker->isDead());
    EXPECT_EQ(worker->turnCount(), 1);
    EXPECT_EQ(worker->lastUsedAt(), kT0 + 1s);
}

// The scenario sends one piece and never finishes its turn. Leaving the block destroys the stream
// with the turn still open, and the checks right after it need the agent to be gone by then.
TEST(WarmGrokWorker, AStreamLetGoInTheMiddleEndsItsAgent) {
    PeerWorker peer;
    auto worker = peer.start(peer.launch("hang-turn"));
    ASSERT_TRUE(worker);
    {
        auto stream = worker->stream("go", false, kT0);
        EXPECT_EQ(stream.next(), WarmGrokTurnStream::Item(ACPTurnEvent::answerDelta("partial")));
    }
    EXPECT_TRUE(worker->isDead());
    EXPECT_TRUE(testing::processGone(peer.pids().at(0)));
    // stream() has no error result of its own: on a dead worker it still returns a stream, whose
    // first item is the end with the error.
    auto late = worker->stream("again", false, kT0);
    EXPECT_EQ(late.next(),
              WarmGrokTurnStream::Item(WarmGrokTurnStream::Ended{ACPError::disconnected()}));
}

TEST(WarmGrokWorker, AStreamCancelledFromAnotherThreadEnds) {
    PeerWorker peer;
    auto worker = peer.start(peer.launch("hang-turn"));
    ASSERT_TRUE(worker);
    auto stream = worker->stream("go", false, kT0);
    EXPECT_EQ(stream.next(), WarmGrokTurnStream::Item(ACPTurnEvent::answerDelta("partial")));
    std::thread canceller([&] {
        // Gives next() below time to block, so that cancel() has to wake it. Should cancel() come
        // first, the same end is expected.
        std::this_thread::sleep_for(50ms);
        stream.cancel();
    });
    auto end = stream.next();
    // Joined before the pid is checked, since cancel() may still be stopping the agent when next()
    // returns. The thread also uses the stream by reference and must not outlive it.
    canceller.join();
    EXPECT_EQ(end, WarmGrokTurnStream::Item(WarmGrokTurnStream::Ended{ACPError::disconnected()}));
    EXPECT_TRUE(testing::processGone(peer.pids().at(0)));
}

// In-memory agents for the counting rules.
std::shared_ptr<WarmGrokWorker> memoryWorker(std::shared_ptr<MemoryTransport> transport) {
    WarmGrokWorker::Options options;
    // Ample for answers given by hand, and still short enough for a forgotten one to end the test.
    options.requestTimeout = 20s;
    options.turnTimeout = 20s;
    return std::make_shared<WarmGrokWorker>(kKey, std::move(transport), "/w", kT0, options);
}

// The turn starts the worker itself and then finds its new session unused, so asking for a fresh
// conversation adds no second session/new. The session does not count as a reused warm one,
// because this same call opened it.
TEST(WarmGrokWorker, AFreshConversationBeforeAnyTurnNeedsNoNewSession) {
    auto transport = std::make_shared<MemoryTransport>(MemoryTransport::answering());
    auto worker = memoryWorker(transport);
    auto turn = worker->ask("x", true, kT0);
    ASSERT_TRUE(turn.ok());
    EXPECT_FALSE(turn.value().resumedConversation);
    EXPECT_FALSE(turn.value().reusedWarmSession);
    EXPECT_EQ(worker->turnCount(), 1);
    EXPECT_EQ(testing::sentRequests(*transport),
              (std::vector<std::string>{"1 initialize", "2 session/new", "3 session/prompt"}));
}

TEST(WarmGrokWorker, OverlappingCallsLeaveTheWorkerAlive) {
    // Only the handshake is answered, by hand, so that the calls overlap.
    auto transport = std::make_shared<MemoryTransport>();
    auto worker = memoryWorker(transport);
    std::optional<Result<WarmGrokSessionInfo, ACPError>> first;
    // Runs on a thread of its own because warm() blocks until its requests are answered.
    std::thread starter([&] { first.emplace(worker->warm(kT0)); });
    // Once initialize is out, the start-up is surely under way and the next call is bound to
    // overlap it.
    ASSERT_TRUE(transport->waitForSent(1));
    // A racing start-up finds no session yet.
    auto racing = worker->warm(kT0);
    ASSERT_FALSE(racing.ok());
    EXPECT_EQ(racing.error(), ACPError::noSession());
    EXPECT_FALSE(worker->isDead());
    transport->deliver(R"({"jsonrpc":"2.0","id":1,"result":{}})");
    // The number is the total sent so far. Waiting for it makes sure that request 2 exists before
    // its answer is delivered.
    ASSERT_TRUE(transport->waitForSent(2));
    transport->deliver(R"({"jsonrpc":"2.0","id":2,"result":{"sessionId":"S"}})");
    // The result is written by the other thread and may be read only after the join.
    starter.join();
    ASSERT_TRUE(first->ok());

    std::optional<Result<WarmGrokTurnResult, ACPError>> running;
    std::thread asker([&] { running.emplace(worker->ask("one", false, kT0)); });
    ASSERT_TRUE(transport->waitForSent(3));
    // One turn at a time: the second is refused at once and not queued, and the first goes on
    // undisturbed.
    auto second = worker->ask("two", false, kT0);
    ASSERT_FALSE(second.ok());
    EXPECT_EQ(second.error(), ACPError::turnInFlight());
    EXPECT_FALSE(worker->isDead());
    // An empty result is enough to finish the turn. Only this one is counted, not the refused one.
    transport->deliver(R"({"jsonrpc":"2.0","id":3,"result":{}})");
    asker.join();
    EXPECT_TRUE(running->ok());
    EXPECT_EQ(worker->turnCount(), 1);
}

TEST(WarmGrokWorker, AWorkerWhoseStartFailedIsDeadAndItsAgentStopped) {
    auto transport =
        std::make_shared<MemoryTransport>([](const boost::json::object& m, MemoryTransport& t) {
            // Every request is refused under its own id, so the very first of the handshake
            // already fails.
            t.deliver(R"({"jsonrpc":"2.0","id":)" + boost::json::serialize(m.at("id")) +
                      R"(,"error":{"code":-32000,"message":"Authentication required"}})");
        });
    auto worker = memoryWorker(transport);
    auto warm = worker->warm(kT0);
    ASSERT_FALSE(warm.ok());
    EXPECT_EQ(warm.error().description(), "ACP agent error -32000: Authentication required");
    // Unlike an agent's error to a turn, one during start-up leaves no session to go on with, so
    // the worker is dead and its agent is stopped exactly once.
    EXPECT_TRUE(worker->isDead());
    EXPECT_EQ(transport->terminations(), 1);
    EXPECT_EQ(worker->ask("x", false, kT0).error().description(), "ACP worker disconnected");
    // The failed calls leave the time of use at kT0, and the comparison is strict: the worker is
    // idle as seen from one second later, but not at kT0 itself.
    EXPECT_TRUE(worker->isIdle(kT0 + 1s));
    EXPECT_FALSE(worker->isIdle(kT0));
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry::warmworkertests
