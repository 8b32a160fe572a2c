/*
 * Follows askStreaming from the request to the last item of its stream, against an agent whose
 * behaviour f.peer picks by name. drain gathers the events until the stream ends or a deadline
 * passes, and the tests then compare events, error, saved sessions and agent processes. An agent
 * outlives a finished turn and an error it reports itself, and serves the next request. After a
 * time-out, a lost connection, a cancel or a dropped stream, no agent may be left running.
 */
#include <gtest/gtest.h>

#include "tests/QuarryEngine/GrokService/GrokServiceSupport.h"

namespace quarry {
namespace {
namespace QUARRY_UNIT {
using namespace std::chrono_literals;
using testing::agentStarts;
using testing::askRequest;

// ended separates a stream that finished from one that ran into the deadline. A missing error
// alone does not mean success, so tests check ended as well.
struct Drained {
    std::vector<ACPTurnEvent> events;
    std::optional<GrokStreamError> error;
    bool ended = false;
    // Joins only the answer pieces, so reasoning and tool events between them do not disturb the
    // text.
    std::string answer() const {
        std::string out;
        for (auto& e : events)
            if (e.kind == ACPTurnEvent::Kind::answerDelta) out += e.text;
        return out;
    }
};

// Everything up to the end; a stream that has not ended within a minute is reported as such.
Drained drain(GrokAskStream& stream) {
    Drained d;
    // One deadline covers the whole drain; events that keep arriving do not move it.
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    for (;;) {
        auto item = stream.next(deadline);
        if (auto* e = std::get_if<ACPTurnEvent>(&item)) {
            d.events.push_back(*e);
            continue;
        }
        // A timed-out item skips this block and is returned with ended still false.
        if (auto* ended = std::get_if<GrokAskStream::Ended>(&item)) {
            d.ended = true;
            d.error = ended->error;
        }
        return d;
    }
}

TEST(GrokStreaming, EventsArriveInOrderAndEachFinishedTurnStoresANewSession) {
    testing::FakeGrokService f;
    f.peer("turn");
    auto request = askRequest("stream me");
    // Neither asks for a cold run here.
    request.preferWarm = false;
    request.allowColdFallback = true;
    auto stream = f.service.askStreaming(request);
    auto d = drain(stream);
    ASSERT_TRUE(d.ended);
    EXPECT_FALSE(d.error) << testing::describeError(d.error);
    EXPECT_EQ(d.answer(), "echo: stream me");
    using K = ACPTurnEvent::Kind;
    ASSERT_FALSE(d.events.empty());
    // The first piece is shorter than the full answer `echo: stream me`, which shows that the text
    // is passed on in parts and not held back until the turn is over.
    EXPECT_EQ(d.events.front(), ACPTurnEvent::answerDelta("echo: "));
    EXPECT_TRUE(std::ranges::any_of(d.events, [](auto& e) { return e.kind == K::reasoningDelta; }));
    EXPECT_TRUE(std::ranges::any_of(d.events, [](auto& e) { return e.kind == K::toolActivity; }));
    auto firstRecords = f.service.sessions(std::string("ctx-1")).sessions;
    ASSERT_EQ(firstRecords.size(), 1u);
    EXPECT_EQ(firstRecords[0].vendorSessionId, "peer-session-1");
    EXPECT_EQ(firstRecords[0].lastPrompt, "stream me");

    auto again = f.service.askStreaming(askRequest("more"));
    EXPECT_EQ(drain(again).answer(), "echo: more");
    auto secondRecords = f.service.sessions(std::string("ctx-1")).sessions;
    ASSERT_EQ(secondRecords.size(), 1u);
    // A resumed cold call refreshes its record and keeps the id. A streamed turn replaces the
    // record: there is still one for the context, but with another id.
    EXPECT_NE(secondRecords[0].id, firstRecords[0].id);

    // One agent for both; no cold run; nothing counted in health.
    EXPECT_EQ(agentStarts(f.fake).size(), 1u);
    for (auto& e : f.fake.entries()) EXPECT_NE(e.at("mode"), "call");
    EXPECT_EQ(f.health->currentSnapshot().callsToday, 0);
}

TEST(GrokStreaming, RefusalsEndTheStreamBeforeAnyAgentStarts) {
    {
        testing::FakeGrokService f;
        auto stream = f.service.askStreaming(askRequest("  \n "));
        auto d = drain(stream);
        ASSERT_TRUE(d.ended);
        ASSERT_TRUE(d.error);
        EXPECT_EQ(*d.error, GrokStreamError(GrokCLIStreamingError::invalidPrompt()));
        // The empty prompt is refused before grok is probed, so no probe result has been written.
        EXPECT_FALSE(std::filesystem::exists(f.temp.root() / "Setup" / "probes.json"));
    }
    {
        testing::FakeGrokService f;
        f.fake.scenario(R"({"version":{"stdout":"","exitCode":1}})");
        auto stream = f.service.askStreaming(askRequest("q"));
        auto d = drain(stream);
        ASSERT_TRUE(d.error);
        auto* refusal = std::get_if<GrokCLIStreamingError>(&*d.error);
        ASSERT_TRUE(refusal);
        EXPECT_EQ(refusal->kind, GrokCLIStreamingError::Kind::readiness);
        ASSERT_TRUE(refusal->envelope);
        EXPECT_EQ(refusal->envelope->code, "GROK_PROBE_FAILED");
        // The streamed call marks this failure as retryable, while ask reports the same code as
        // not retryable. Code that handles both has to read the flag and not go by the code.
        EXPECT_TRUE(refusal->envelope->retryable);
        EXPECT_TRUE(agentStarts(f.fake).empty());
    }
    {
        testing::FakeGrokService f;
        std::filesystem::remove(f.grok);
        auto stream = f.service.askStreaming(askRequest("q"));
        auto d = drain(stream);
        ASSERT_TRUE(d.error);
        auto* refusal = std::get_if<GrokCLIStreamingError>(&*d.error);
        ASSERT_TRUE(refusal && refusal->envelope);
        EXPECT_EQ(refusal->envelope->code, "GROK_NOT_INSTALLED");
    }
}

TEST(GrokStreaming, AnAgentErrorEndsTheStreamAndKeepsTheAgent) {
    testing::FakeGrokService f;
    // This scenario makes the agent fail the first turn but answer the next. The single agent
    // start at the end shows that one process served both.
    f.peer("error");
    auto failing = f.service.askStreaming(askRequest("fail please"));
    auto d = drain(failing);
    ASSERT_TRUE(d.error);
    auto* acp = std::get_if<ACPError>(&*d.error);
    ASSERT_TRUE(acp);
    EXPECT_EQ(acp->kind, ACPError::Kind::agentError);
    EXPECT_EQ(acp->code, -32603);
    auto next = f.service.askStreaming(askRequest("fine"));
    EXPECT_EQ(drain(next).answer(), "echo: fine");
    EXPECT_EQ(agentStarts(f.fake).size(), 1u);
}

TEST(GrokStreaming, EveryFaultEndsTheStreamWithoutASurvivingAgent) {
    // Short limits only where a limit is what ends the stream: on a loaded machine the agent
    // may take longer than that just to start.
    struct Case {
        const char* scenario;
        ACPError::Kind kind;
        int limitSeconds;
    };
    // In the first two rows the agent stops answering, first while it is being set up and then
    // during a turn, so the 2 s limit has to end the stream. In the third it exits by itself, and
    // 60 s only keep the limit from ending the stream first.
    for (const Case& c : {Case{"silent-initialize", ACPError::Kind::requestTimedOut, 2},
                          Case{"hang-turn", ACPError::Kind::requestTimedOut, 2},
                          Case{"exit-mid-turn", ACPError::Kind::disconnected, 60}}) {
        SCOPED_TRACE(c.scenario);
        DriverManifest manifest = GrokDefaults::grokManifest();
        manifest.invoke->timeoutSeconds = c.limitSeconds;
        testing::FakeGrokService::Options options;
        options.manifest = manifest;
        // Both limits get the same value, so the wait is bounded whichever of them applies.
        options.requestTimeout = std::chrono::seconds(c.limitSeconds);
        testing::FakeGrokService f(options);
        f.peer(c.scenario);
        auto stream = f.service.askStreaming(askRequest("q"));
        auto d = drain(stream);
        ASSERT_TRUE(d.ended);
        ASSERT_TRUE(d.error);
        auto* acp = std::get_if<ACPError>(&*d.error);
        ASSERT_TRUE(acp) << testing::describeError(d.error);
        EXPECT_EQ(acp->kind, c.kind);
        // The count and the processes are checked separately, because a worker could be dropped
        // from the count while its process lives on.
        EXPECT_EQ(f.service.warmWorkerCount(), 0u);
        EXPECT_TRUE(testing::allGone(agentStarts(f.fake)));
    }
}

TEST(GrokStreaming, LettingGoOfAStreamMidTurnStopsItsAgent) {
    for (bool cancelFirst : {false, true}) {
        SCOPED_TRACE(cancelFirst ? "cancel()" : "destroyed");
        testing::FakeGrokService f;
        f.peer("hang-turn");
        // The optional lets the test destroy the stream while the service still lives. Otherwise
        // both would go at the end of the block, and it would not be clear which of them stopped
        // the agent.
        std::optional<GrokAskStream> stream = f.service.askStreaming(askRequest("q"));
        // Waiting for the first event makes sure that the agent has started and the turn is under
        // way before the stream is let go.
        auto first = stream->next(std::chrono::steady_clock::now() + 60s);
        ASSERT_TRUE(std::holds_alternative<ACPTurnEvent>(first));
        EXPECT_EQ(std::get<ACPTurnEvent>(first), ACPTurnEvent::answerDelta("partial"));
        if (cancelFirst) {
            stream->cancel();
            // A cancelled stream can still be read to its end, and it reports the cancel as its
            // error.
            auto d = drain(*stream);
            ASSERT_TRUE(d.error);
            EXPECT_TRUE(std::holds_alternative<GrokStreamCancelled>(*d.error));
        }
        stream.reset();
        auto agents = agentStarts(f.fake);
        ASSERT_EQ(agents.size(), 1u);
        EXPECT_TRUE(testing::waitGone(agents[0].pid));
        EXPECT_EQ(f.service.warmWorkerCount(), 0u);
    }
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry
