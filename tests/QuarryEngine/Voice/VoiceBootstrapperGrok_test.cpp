/*
 * Runs VoiceBootstrapper on the Grok service with a fake command line agent behind it, so real
 * child processes are involved. A test picks the peer's behaviour, may script its answer, and then
 * calls build() for a single result or buildStreaming() for events through a callback whose return
 * value says whether to go on. The checks cover the cleaned answer, the exact event order, the
 * shutdown of the worker when the callback refuses, and the error when the executable is missing.
 */
#include <gtest/gtest.h>

#include <signal.h>

#include <thread>

#include <boost/json.hpp>

#include "QuarryEngine/Voice/VoiceBootstrapper.h"
#include "tests/support/FakeGrokService.h"

namespace quarry {
namespace {
namespace QUARRY_UNIT {

using namespace std::chrono_literals;
using E = ACPTurnEvent;

// The padding around the voice and the first anchor, and the empty second anchor, give the
// cleaning something to do. The value below is the expected outcome, with the order kept;
// rawAnswer must still equal this text untouched.
const std::string answer =
    R"({"voice":" Plain, warm, short replies. ","offer":"Espresso gear for small cafes",)"
    R"("styleAnchors":["  Dial in by taste, not by the clock.  ","","Tamp less, grind finer."]})";

const VoiceBootstrapGeneration cleaned{
    "Plain, warm, short replies.",
    "Espresso gear for small cafes",
    {"Dial in by taste, not by the clock.", "Tamp less, grind finer."}};

// The answers are passed as a JSON array, here with one element. Serialising it escapes the quotes
// of the answer, which is itself JSON.
void scriptAnswer(testing::FakeGrokService& f, const std::string& text) {
    f.peerSettings.set("ACP_PEER_ANSWERS",
                       boost::json::serialize(boost::json::array{text.c_str()}));
}

// The pids of the agents the fake Grok CLI started.
std::vector<pid_t> agentPids(const testing::FakeGrok& fake) {
    std::vector<pid_t> out;
    for (const auto& entry : fake.entries())
        if (entry.at("mode") == "agent")
            out.push_back(static_cast<pid_t>(entry.at("pid").as_int64()));
    return out;
}

// Signal 0 delivers nothing and just probes the pid. ESRCH alone counts as gone, so a child that
// has exited but is not yet reaped keeps the loop waiting, up to ten seconds.
bool waitGone(pid_t pid) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!(::kill(pid, 0) != 0 && errno == ESRCH)) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

TEST(VoiceBootstrapperGrok, OneShotThroughTheGatewayKeepsTheHandlesSession) {
    testing::FakeGrokService f;
    f.peer("turn");
    scriptAnswer(f, answer);
    VoiceBootstrapper bootstrapper(f.service);

    auto result = bootstrapper.build({"@alice", std::string("cafes"), "grok-build", true});
    ASSERT_TRUE(result.success) << (result.error ? result.error->message : "");
    EXPECT_EQ(result.generation, cleaned);
    EXPECT_EQ(result.rawAnswer, answer);
    EXPECT_FALSE(result.identity || result.profile);
    // The session is kept under the handle exactly as given.
    EXPECT_EQ(f.service.sessions("voice-bootstrap:@alice").sessions.size(), 1u);
}

TEST(VoiceBootstrapperGrok, StreamsTheAgentsEventsInOrder) {
    testing::FakeGrokService f;
    f.peer("turn");
    scriptAnswer(f, answer);
    VoiceBootstrapper bootstrapper(f.service);

    std::vector<E> events;
    auto result = bootstrapper.buildStreaming({"alice", std::nullopt, "grok-build", true},
                                              [&](const E& event) {
                                                  events.push_back(event);
                                                  return true;
                                              });
    ASSERT_TRUE(result.success) << (result.error ? result.error->message : "");
    EXPECT_EQ(result.generation, cleaned);
    EXPECT_EQ(result.rawAnswer, answer);
    // The answer arrives in two halves with reasoning and tool events between them. Since
    // rawAnswer equals the joined halves, those events must stay out of it.
    const auto half = answer.size() / 2;
    EXPECT_EQ(events, (std::vector<E>{E::answerDelta(answer.substr(0, half)),
                                      E::reasoningDelta("thinking; "),
                                      E::toolActivity("Search posts \u00B7 pending"),
                                      E::reasoningDelta("found 2; "),
                                      E::toolActivity("Search posts \u00B7 completed"),
                                      E::answerDelta(answer.substr(half)),
                                      E::reasoningDelta("permission=allow-once-1")}));
}

// Onboarding closed mid-turn: the agent would otherwise run on, unwatched.
TEST(VoiceBootstrapperGrok, ACallerThatStopsShutsTheWorkerDown) {
    testing::FakeGrokService f;
    f.peer("hang-turn");
    VoiceBootstrapper bootstrapper(f.service);

    std::vector<E> events;
    auto result = bootstrapper.buildStreaming({"alice", std::nullopt, "grok-build", true},
                                              [&](const E& event) {
                                                  events.push_back(event);
                                                  return false;
                                              });
    EXPECT_EQ(events, (std::vector<E>{E::answerDelta("partial")}));
    EXPECT_FALSE(result.success);
    ASSERT_TRUE(result.error);
    EXPECT_EQ(result.error->code, "GROK_CANCELLED");
    // The refused event does not enter the answer, so the text stays empty although "partial" was
    // delivered.
    EXPECT_EQ(result.rawAnswer, "");

    // No worker may stay in the warm pool, and the one process that was started must really end.
    // The count is asserted first because pids[0] needs an element.
    EXPECT_EQ(f.service.warmWorkerCount(), 0u);
    auto pids = agentPids(f.fake);
    ASSERT_EQ(pids.size(), 1u);
    EXPECT_TRUE(waitGone(pids[0]));
}

// A machine without the Grok CLI: both ways of calling give the gateway's readiness refusal,
// and the stream hands nothing on.
TEST(VoiceBootstrapperGrok, WithoutTheGrokCLIBothWaysReportTheReadinessFailure) {
    testing::FakeGrokService f;
    std::filesystem::remove(f.grok);
    VoiceBootstrapper bootstrapper(f.service);
    const VoiceBootstrapRequest request{"alice", std::nullopt, "grok-build", true};

    int events = 0;
    auto streamed = bootstrapper.buildStreaming(request, [&](const E&) { return ++events, true; });
    EXPECT_EQ(events, 0);
    EXPECT_FALSE(streamed.success);
    EXPECT_EQ(streamed.rawAnswer, "");
    ASSERT_TRUE(streamed.error);
    EXPECT_EQ(streamed.error->code, "GROK_NOT_INSTALLED");

    auto oneShot = bootstrapper.build(request);
    EXPECT_FALSE(oneShot.success);
    EXPECT_EQ(oneShot.error, streamed.error);
    // The refusal comes before any agent is launched, so the fake has none on record.
    EXPECT_TRUE(agentPids(f.fake).empty());
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry
