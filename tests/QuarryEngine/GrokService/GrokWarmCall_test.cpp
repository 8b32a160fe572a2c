/*
 * Runs asks against long-lived agent processes and checks which agent serves which call, when one
 * is reused, replaced or stopped, and when a one-shot cold call steps in. A test builds a
 * FakeGrokService, then asks through f.service and compares the result with what was recorded:
 * agent starts, the peer's log and the health snapshot. Where a peer process is used, its scenario
 * and settings are set before the ask that starts it. Expected session ids, request numbers and
 * agent positions count from the start of the test, so adding or moving an ask shifts them.
 */
#include <gtest/gtest.h>

#include <future>
#include <vector>

#include "tests/QuarryEngine/GrokService/GrokServiceSupport.h"

namespace quarry {
namespace {
namespace QUARRY_UNIT {
using namespace std::chrono_literals;
using testing::agentStarts;
using testing::warmRequest;

// Arguments are fixed when a process starts, so a call that needs the other set cannot share this
// agent. The two lists differ only in --always-approve.
const std::vector<std::string> kApprovingAgent = {"agent", "--model", "grok-build",
                                                  "--always-approve", "stdio"};
const std::vector<std::string> kRefusingAgent = {"agent", "--model", "grok-build", "stdio"};

TEST(GrokWarmCall, OneAgentServesTwoCallsOfAContextOverTheSDKPeer) {
    testing::FakeGrokService f;
    f.peer("turn");
    // The first ask on a context has to start the agent, so it is warm without being a reuse: warm
    // tells who answered, warmSessionReused whether a conversation was already open.
    auto first = warmRequest("hello there");
    first.context = "ctx";
    auto r1 = f.service.ask(first);
    ASSERT_TRUE(r1.success) << (r1.error ? r1.error->message : "");
    EXPECT_TRUE(r1.warm);
    EXPECT_FALSE(r1.warmSessionReused);
    EXPECT_FALSE(r1.resumed);
    EXPECT_FALSE(r1.resumeSessionIdUsed);
    // The peer echoes the prompt it received, so the answer shows the text as sent: context, blank
    // line, request. The saved record's lastPrompt holds only the request part.
    const std::string composed = "Context:\nctx\n\nRequest:\nhello there";
    EXPECT_EQ(r1.answer, "echo: " + composed);
    EXPECT_EQ(r1.capturedSessionId, "peer-session-1");
    ASSERT_TRUE(r1.session);
    EXPECT_EQ(r1.session->vendorSessionId, "peer-session-1");
    EXPECT_EQ(r1.session->lastPrompt, "hello there");
    EXPECT_EQ(r1.stderr, "");
    // The agent is still running after its turn, so a warm result has no exit code to report.
    EXPECT_FALSE(r1.exitCode);

    auto r2 = f.service.ask(warmRequest("second"));
    ASSERT_TRUE(r2.success);
    EXPECT_TRUE(r2.warmSessionReused);
    EXPECT_TRUE(r2.resumed);
    // The resumed id is the one captured by the first ask, and the second prompt goes out bare,
    // without the Context and Request headings.
    EXPECT_EQ(r2.resumeSessionIdUsed, "peer-session-1");
    EXPECT_EQ(r2.answer, "echo: second");
    ASSERT_TRUE(r2.session);
    // A later turn of the same conversation keeps the record's own id; the fresh ask below gets a
    // new one.
    EXPECT_EQ(r2.session->id, r1.session->id);

    // Fresh: the saved session is dropped and the same agent opens a new conversation.
    auto fresh = warmRequest("third");
    fresh.fresh = true;
    auto r3 = f.service.ask(fresh);
    ASSERT_TRUE(r3.success);
    EXPECT_FALSE(r3.resumed);
    EXPECT_EQ(r3.capturedSessionId, "peer-session-2");
    ASSERT_TRUE(r3.session);
    EXPECT_NE(r3.session->id, r1.session->id);

    auto agents = agentStarts(f.fake);
    ASSERT_EQ(agents.size(), 1u);
    EXPECT_EQ(agents[0].argv, kApprovingAgent);
    // The request numbers run from 1 to 6 over one connection. initialize is sent once,
    // session/new only for the first and the fresh ask, and session/prompt once for each of the
    // three asks.
    EXPECT_EQ(testing::requestsSeen(f.peerLog(), agents[0].pid),
              (std::vector<std::string>{"1 initialize", "2 session/new", "3 session/prompt",
                                        "4 session/prompt", "5 session/new", "6 session/prompt"}));
    // The turn's request to edit a file is refused: a search may only look things up.
    EXPECT_EQ(testing::permissionOutcomes(f.peerLog()),
              (std::vector<std::string>{"reject-1", "reject-1", "reject-1"}));
    // Three turns but two sessions, since the second turn went on in the first one's conversation.
    auto sessions = testing::peerEvents(f.peerLog(), "session");
    ASSERT_EQ(sessions.size(), 2u);
    EXPECT_EQ(sessions[0].at("cwd").as_string(), f.scratch().string());
    EXPECT_TRUE(testing::peerEvents(f.peerLog(), "checks").empty());

    EXPECT_EQ(f.health->currentSnapshot().callsToday, 3);
    // The agent stays up between turns, so it has to be stopped before the check that it is gone.
    f.service.shutdownAll();
    EXPECT_TRUE(testing::allGone(agents));
}

TEST(GrokWarmCall, TurnsOverOutsideTextRunOnAnAgentThatRefusesEveryPermission) {
    testing::FakeGrokService f;
    f.peer("turn");
    // Each turn asks to fetch a page.
    f.peerSettings.set("ACP_PEER_PERMISSION_KIND", "fetch");
    // Draft and judge share one agent because both need the refusing arguments; the search that
    // follows has the same context yet starts a second agent.
    ASSERT_TRUE(f.service.ask(warmRequest("draft a reply", "ctx-1", GrokCallKind::draft)).success);
    ASSERT_TRUE(f.service.ask(warmRequest("judge this", "ctx-1", GrokCallKind::judge)).success);
    // A search on the same context needs an agent of its own, which may look things up.
    ASSERT_TRUE(f.service.ask(warmRequest("search", "ctx-1", GrokCallKind::search)).success);
    auto agents = agentStarts(f.fake);
    ASSERT_EQ(agents.size(), 2u);
    EXPECT_EQ(agents[0].argv, kRefusingAgent);
    EXPECT_EQ(agents[1].argv, kApprovingAgent);
    // One outcome for each ask, in order. The approving agent's fetch is allowed here, while in
    // the test above the same arguments still led to a refusal for an edit, so the kind of
    // permission counts as well as the agent.
    EXPECT_EQ(testing::permissionOutcomes(f.peerLog()),
              (std::vector<std::string>{"reject-1", "reject-1", "allow-once-1"}));
    EXPECT_EQ(f.service.warmWorkerCount(), 2u);
    for (auto& start : testing::peerEvents(f.peerLog(), "start"))
        EXPECT_EQ(start.at("cwd").as_string(), f.scratch().string());
}

// Starts are a, b, c and d, at positions 0 to 3. Asking a again leaves b as the one unused for
// longest, so b is stopped when d needs a place.
TEST(GrokWarmCall, AtMostThreeAgentsAndTheLeastRecentlyUsedMakesRoom) {
    testing::FakeGrokService f;
    f.peer("turn");
    for (const char* context : {"a", "b", "c"})
        ASSERT_TRUE(f.service.ask(warmRequest("q", context)).success);
    ASSERT_TRUE(f.service.ask(warmRequest("again", "a")).success);
    ASSERT_TRUE(f.service.ask(warmRequest("q", "d")).success);
    auto agents = agentStarts(f.fake);
    // agentStarts also lists agents that have ended, hence four starts beside three live workers.
    ASSERT_EQ(agents.size(), 4u);
    EXPECT_EQ(f.service.warmWorkerCount(), 3u);
    // The stop may take a moment, so this waits; the three checks after it look at once, for
    // agents that must still be running.
    EXPECT_TRUE(testing::waitGone(agents[1].pid)); // b
    EXPECT_FALSE(testing::processGone(agents[0].pid));
    EXPECT_FALSE(testing::processGone(agents[2].pid));
    EXPECT_FALSE(testing::processGone(agents[3].pid));
    f.service.shutdownAll();
    EXPECT_EQ(f.service.warmWorkerCount(), 0u);
    EXPECT_TRUE(testing::allGone(agents));
}

// One way for a turn to go wrong: the peer's scenario, the prompt sent to it, and whether its
// agent is still fit for use afterwards.
struct Fault {
    const char* scenario;
    // In the error scenario the prompt decides the outcome: "fail now" fails, and the later "fine"
    // is answered by the same agent.
    const char* prompt;
    bool keepsAgent; // the agent's own error leaves a sound agent
};

TEST(GrokWarmCall, EachFaultEndsWithoutAHangOrASurvivingAgentAndMayFallBackToACall) {
    // Must be declared before the futures. The lambdas hold references to these elements, and a
    // future from std::async blocks in its destructor, so the elements outlast the threads even if
    // a get() below throws.
    const std::vector<Fault> faults = {
        {"silent-initialize", "q", false}, {"hang-turn", "q", false},   {"flood-turn", "q", false},
        {"exit-mid-turn", "q", false},     {"error", "fail now", true},
    };
    // Each case has a home, a fake and a service of its own; they wait out their limits at once.
    std::vector<std::future<void>> cases;
    for (const auto& fault : faults) {
        for (bool fallback : {false, true})
            cases.push_back(std::async(std::launch::async, [&fault, fallback] {
                // Traces belong to the thread that sets them, so this one is set inside the
                // lambda. A failed ASSERT likewise leaves only this lambda, and the other cases
                // run on.
                SCOPED_TRACE(std::string(fault.scenario) + (fallback ? " with fallback" : ""));
                // Short limits only where a limit is what ends the call: on a loaded machine the
                // agent may take longer than that just to start.
                const std::string scenario = fault.scenario;
                // Only two of the five faults get 2 seconds. The flood, the early exit and the
                // error must end the call by themselves, long before 60.
                const int limit =
                    scenario == "silent-initialize" || scenario == "hang-turn" ? 2 : 60;
                DriverManifest manifest = GrokDefaults::grokManifest();
                manifest.invoke->timeoutSeconds = limit; // the turn limit
                testing::FakeGrokService::Options options;
                options.manifest = manifest;
                // Bounds single requests such as initialize, which comes before any turn; the
                // limit in the manifest bounds the turn itself.
                options.requestTimeout = std::chrono::seconds(limit);
                testing::FakeGrokService f(options);
                f.peer(fault.scenario);
                auto r = warmRequest(fault.prompt);
                r.allowColdFallback = fallback;
                auto result = f.service.ask(r);
                if (fallback) {
                    EXPECT_TRUE(result.success);
                    EXPECT_FALSE(result.warm);
                    // The one-shot fake says "Hello" where the peer would echo the prompt, so the
                    // text too shows that the cold call answered.
                    EXPECT_EQ(result.answer, "Hello");
                    EXPECT_EQ(result.exitCode, 0);
                    EXPECT_EQ(f.health->currentSnapshot().consecutiveFailures, 0);
                } else {
                    // All five faults give the caller this same envelope, with nothing in it about
                    // which fault it was.
                    ASSERT_TRUE(result.error);
                    EXPECT_EQ(*result.error,
                              (ErrorEnvelope{"SEARCH_UNAVAILABLE",
                                             "Search on X via Grok is temporarily unavailable. "
                                             "Please try again later.",
                                             {},
                                             {},
                                             false,
                                             true,
                                             {},
                                             {}}));
                    EXPECT_FALSE(result.warm);
                    // No failure recorded, only the call.
                    EXPECT_FALSE(f.health->currentSnapshot().lastFailureAt);
                }
                // An ask counts once, even when an agent was tried first and a cold call followed.
                EXPECT_EQ(f.health->currentSnapshot().callsToday, 1);
                auto agents = agentStarts(f.fake);
                // One start means that the failed turn was not tried again on a second agent.
                ASSERT_EQ(agents.size(), 1u);
                if (fault.keepsAgent) {
                    EXPECT_FALSE(testing::processGone(agents[0].pid));
                    EXPECT_EQ(f.service.warmWorkerCount(), 1u);
                    // The same agent serves the next call.
                    EXPECT_TRUE(f.service.ask(warmRequest("fine")).warm);
                    EXPECT_EQ(agentStarts(f.fake).size(), 1u);
                    // A sound agent would go on running, so it is stopped here; in the other cases
                    // the service must already have ended it by itself.
                    f.service.shutdownAll();
                } else {
                    EXPECT_EQ(f.service.warmWorkerCount(), 0u);
                }
                EXPECT_TRUE(testing::allGone(agents));
            }));
    }
    // get() waits for the case and rethrows an exception that left its lambda.
    for (auto& c : cases) c.get();
}

// Post text is full of quota words; an answer that quotes it is an answer, warm or cold.
TEST(GrokWarmCall, AnAnswerThatTalksOfCreditsOrBillingIsNoQuotaFailure) {
    // This goes unescaped into the JSON of the cold scenario below, so it must hold no quotes or
    // backslashes.
    const std::string text = "Founders asking about billing, credits and the 429 rate limit";
    for (bool warm : {true, false}) {
        SCOPED_TRACE(warm ? "warm" : "cold");
        testing::FakeGrokService f;
        f.peer("turn");
        // The warm path takes its answer from this setting and the cold path from the scenario
        // after it. Both are set in each round, so either path yields the same text.
        f.peerSettings.set("ACP_PEER_ANSWERS",
                           boost::json::serialize(boost::json::array{text.c_str()}));
        f.fake.scenario(R"({"call":{"chunks":[")" + text + R"("]}})");
        auto r = warm ? warmRequest("q") : testing::askRequest("q");
        // With fallback on, a warm answer mistaken for a failure could be hidden by a cold one.
        r.allowColdFallback = false;
        const auto result = f.service.ask(r);
        ASSERT_TRUE(result.success) << (result.error ? result.error->message : "");
        EXPECT_EQ(result.warm, warm);
        EXPECT_EQ(result.answer, text);
        const auto health = f.health->currentSnapshot();
        EXPECT_EQ(health.consecutiveFailures, 0);
        EXPECT_FALSE(health.quotaBlocked);
    }
}

TEST(GrokWarmCall, AnAgentThatExitsWhileIdleIsReplacedAndNeverWaitedOn) {
    testing::FakeGrokService f;
    f.peer("idle-exit");
    ASSERT_TRUE(f.service.ask(warmRequest("one")).warm);
    auto first = agentStarts(f.fake);
    ASSERT_EQ(first.size(), 1u);
    // The exit has to be complete before the second ask; otherwise that ask might still meet the
    // old agent.
    ASSERT_TRUE(testing::waitGone(first[0].pid));

    auto second = f.service.ask(warmRequest("two"));
    ASSERT_TRUE(second.success);
    EXPECT_TRUE(second.warm);
    // A new agent, a new conversation.
    EXPECT_FALSE(second.warmSessionReused);
    EXPECT_EQ(agentStarts(f.fake).size(), 2u);
    // Two starts but one worker: the dead agent no longer counts.
    EXPECT_EQ(f.service.warmWorkerCount(), 1u);
}

TEST(GrokWarmCall, AnAnswerWithNothingButEscapesAndBlanksDiscardsTheAgent) {
    for (bool fallback : {false, true}) {
        SCOPED_TRACE(fallback ? "with fallback" : "without fallback");
        // Shared, so that the list the factory fills is the one the test reads, even if the
        // factory is copied.
        auto made = std::make_shared<std::vector<std::shared_ptr<testing::MemoryTransport>>>();
        testing::FakeGrokService::Options options;
        options.warmTransportFactory =
            [made](const WarmGrokLaunch&) -> Result<std::shared_ptr<ACPTransport>, FileError> {
            auto t = std::make_shared<
                testing::
                    MemoryTransport>(testing::MemoryTransport::handshake([](const boost::json::
                                                                                object& m,
                                                                            testing::
                                                                                MemoryTransport&
                                                                                    t) {
                // The prompt is the only message this handler answers itself.
                if (m.at("method") != "session/prompt") return;
                // Without the two escape sequences, this text is two spaces and a line break, so
                // nothing is left to show.
                t.deliver(
                    R"({"jsonrpc":"2.0","method":"session/update","params":{"sessionId":"s",)"
                    R"("update":{"sessionUpdate":"agent_message_chunk","content":{"type":"text",)"
                    R"("text":" \u001b[1m \u001b[0m\n"}}}})");
                // The reply must carry the request's own id to match it. It reports a normal end
                // of turn, which leaves the blank text as the only sign of trouble.
                t.deliver(R"({"jsonrpc":"2.0","id":)" + boost::json::serialize(m.at("id")) +
                          R"(,"result":{"stopReason":"end_turn"}})");
            }));
            made->push_back(t);
            return std::shared_ptr<ACPTransport>(t);
        };
        testing::FakeGrokService f(options);
        auto r = warmRequest("q");
        r.allowColdFallback = fallback;
        auto result = f.service.ask(r);
        ASSERT_EQ(made->size(), 1u);
        // At least once, since stopping a transport twice is acceptable; what matters is that it
        // was not kept.
        EXPECT_GE(made->at(0)->terminations(), 1);
        EXPECT_EQ(f.service.warmWorkerCount(), 0u);
        EXPECT_FALSE(result.warm);
        if (fallback) {
            EXPECT_EQ(result.answer, "Hello");
        } else {
            ASSERT_TRUE(result.error);
            EXPECT_EQ(result.error->code, "SEARCH_UNAVAILABLE");
            EXPECT_FALSE(f.health->currentSnapshot().lastFailureAt);
        }
    }
}

TEST(GrokWarmCall, AgentsDoNotOutliveShutdownAll) {
    testing::FakeGrokService f;
    f.peer("turn");
    for (const char* context : {"a", "b"})
        ASSERT_TRUE(f.service.ask(warmRequest("q", context)).warm);
    auto agents = agentStarts(f.fake);
    ASSERT_EQ(agents.size(), 2u);
    // The agents must be seen alive first, or their absence afterwards would say nothing about
    // shutdownAll.
    for (auto& a : agents) EXPECT_FALSE(testing::processGone(a.pid));
    f.service.shutdownAll();
    EXPECT_TRUE(testing::allGone(agents));
}

TEST(GrokWarmCall, CopiesOfOneServiceServeCallsFromSeveralThreadsAtOnce) {
    testing::FakeGrokService f;
    f.peer("turn");
    // A cold call may resume the conversation an agent of its context opened, as the CLI's
    // one-shot calls and its agents share their sessions.
    f.fake.scenario(R"({"knownSessions":["peer-session-1","peer-session-2","peer-session-3"]})");
    // Sized up front: each thread writes only its own element, so the vector needs no lock and
    // must not grow meanwhile.
    std::vector<GrokAskResult> results(6);
    {
        // The threads join at the end of this block, so the results are complete before they are
        // read.
        std::vector<std::jthread> threads;
        for (std::size_t i = 0; i < results.size(); ++i)
            threads.emplace_back([&, i, service = f.service] {
                // i % 2 puts requests 0, 2 and 4 on ctx-0 and 1, 3 and 5 on ctx-1, so turns
                // compete for the agent of a context.
                auto r = warmRequest("q" + std::to_string(i), "ctx-" + std::to_string(i % 2));
                // A turn already in flight on the context's agent falls back to a cold call.
                r.allowColdFallback = true;
                // Request 5 alone asks for a cold call outright, whatever the timing.
                r.preferWarm = i != 5;
                results[i] = service.ask(r);
            });
    }
    for (std::size_t i = 0; i < results.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(results[i].success)
            << (results[i].error ? results[i].error->code + ": " + results[i].error->message : "");
        // Timing decides which of the others run warm, so the text is checked only for those. Each
        // must echo its own prompt, which shows that no answer reached the wrong caller.
        if (results[i].warm) {
            EXPECT_EQ(results[i].answer, "echo: q" + std::to_string(i));
        }
    }
    EXPECT_FALSE(results[5].warm);
    // Two contexts allow at most two workers, although every thread used its own copy of the
    // service.
    EXPECT_LE(f.service.warmWorkerCount(), 2u);
    EXPECT_EQ(f.health->currentSnapshot().callsToday, 6);
    auto agents = agentStarts(f.fake);
    f.service.shutdownAll();
    EXPECT_TRUE(testing::allGone(agents));
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry
