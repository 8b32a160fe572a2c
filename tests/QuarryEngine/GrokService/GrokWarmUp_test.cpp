/*
 * Checks what surrounds an ask: warming an agent before the first prompt, detecting the installed
 * tool, listing and forgetting sessions, and ending agents with the program. Most tests work in
 * one process on a FakeGrokService and follow a sequence of calls whose later expectations depend
 * on the earlier ones. The last test starts a helper program instead, because what happens at a
 * process's exit can only be seen from outside it.
 */
#include <gtest/gtest.h>

#include <cstdio>

#include "QuarryEngine/Platform/Subprocess.h"
#include "tests/QuarryEngine/GrokService/GrokServiceSupport.h"
#include "tests/support/HelperProcess.h"

namespace quarry {
namespace {
namespace QUARRY_UNIT {
using namespace std::chrono_literals;
using testing::agentStarts;

// The fields are filled by position, so their order must match GrokWarmRequest. With reset the
// context's running agent is replaced instead of reused.
GrokWarmRequest warmUp(std::string contextId, bool reset = false) {
    return {std::move(contextId), "grok-build", std::nullopt, reset};
}

TEST(GrokWarmUp, StartsReusesAndResetsTheWorkerOfAContext) {
    testing::FakeGrokService f;
    f.peer("turn");
    // A warm-up opens a session but sends no prompt, hence no prior turns and a saved record
    // without a lastPrompt.
    auto first = f.service.warm(warmUp("reply-drawer"));
    ASSERT_TRUE(first.success) << (first.error ? first.error->message : "");
    EXPECT_EQ(first.sessionId, "peer-session-1");
    EXPECT_FALSE(first.reusedWarmSession);
    EXPECT_EQ(first.priorTurnCount, 0);
    EXPECT_EQ(first.workerCount, 1);
    EXPECT_EQ(first.workingDir, f.scratch().string());
    auto records = f.service.sessions(std::string("reply-drawer")).sessions;
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].vendorSessionId, "peer-session-1");
    EXPECT_FALSE(records[0].lastPrompt);

    // A turn on the warmed worker, then a second warm-up: the same agent and session.
    auto turn = testing::warmRequest("hi", "reply-drawer", GrokCallKind::warm);
    ASSERT_TRUE(f.service.ask(turn).warm);
    auto second = f.service.warm(warmUp("reply-drawer"));
    ASSERT_TRUE(second.success);
    EXPECT_TRUE(second.reusedWarmSession);
    // Only the ask between the two warm-ups counts as a turn; the warm-ups add none.
    EXPECT_EQ(second.priorTurnCount, 1);
    EXPECT_EQ(second.sessionId, "peer-session-1");
    auto again = f.service.sessions(std::string("reply-drawer")).sessions;
    ASSERT_EQ(again.size(), 1u);
    // The second warm-up leaves one record for the same peer session but under a new id, so a
    // record id taken earlier must not be kept across warm-ups.
    EXPECT_NE(again[0].id, records[0].id);
    EXPECT_EQ(agentStarts(f.fake).size(), 1u);

    auto reset = f.service.warm(warmUp("reply-drawer", true));
    ASSERT_TRUE(reset.success);
    EXPECT_FALSE(reset.reusedWarmSession);
    auto agents = agentStarts(f.fake);
    ASSERT_EQ(agents.size(), 2u);
    EXPECT_TRUE(testing::waitGone(agents[0].pid));
    // The reset's new agent takes the old one's place, so the count stays at 1 after two starts.
    EXPECT_EQ(reset.workerCount, 1);

    // Three warm-ups and one ask: four calls, no failure.
    auto health = f.health->currentSnapshot();
    EXPECT_EQ(health.callsToday, 4);
    // The ask was made with GrokCallKind::warm, so it falls under the same kind as the three
    // warm-ups.
    EXPECT_EQ(health.callsByKindToday["warm"], 4);
    EXPECT_FALSE(health.lastFailureAt);
}

TEST(GrokWarmUp, FailuresAndRefusals) {
    struct Case {
        const char* name;
        FileError launchError;
        bool requiresManual;
    };
    // Only the denied permission needs the user to act. The missing file gives the opposite pair
    // of flags in the envelope below.
    for (const Case& c : {Case{"permission", {13, "Permission denied"}, true},
                          Case{"other", {2, "No such file or directory"}, false}}) {
        SCOPED_TRACE(c.name);
        testing::FakeGrokService::Options options;
        // The factory fails in place of a launch, so no agent process is involved.
        options.warmTransportFactory =
            [&c](const WarmGrokLaunch&) -> Result<std::shared_ptr<ACPTransport>, FileError> {
            return c.launchError;
        };
        testing::FakeGrokService f(options);
        auto r = f.service.warm(warmUp("x"));
        EXPECT_FALSE(r.success);
        ASSERT_TRUE(r.error);
        // Unlike a failed ask, a warm-up hands on the launch error's own message.
        EXPECT_EQ(*r.error, (ErrorEnvelope{"GROK_WARM_FAILED",
                                           c.launchError.message,
                                           {},
                                           {},
                                           c.requiresManual,
                                           !c.requiresManual,
                                           {},
                                           {}}));
        EXPECT_EQ(r.workerCount, 0);
        EXPECT_EQ(f.service.warmWorkerCount(), 0u);
        auto health = f.health->currentSnapshot();
        EXPECT_EQ(health.callsToday, 1);
        // A failed warm-up counts as a failure in the health record, whereas an ask that fails on
        // its agent without fallback leaves lastFailureAt unset.
        EXPECT_EQ(health.consecutiveFailures, 1);
        EXPECT_EQ(health.lastFailureCode, "GROK_WARM_FAILED");
    }
    {
        // An agent that never answers initialize: the request limit ends the warm-up.
        testing::FakeGrokService::Options options;
        // This limit is what ends the warm-up, so it sets how long this part of the test takes.
        options.requestTimeout = 1s;
        testing::FakeGrokService f(options);
        f.peer("silent-initialize");
        auto r = f.service.warm(warmUp("x"));
        ASSERT_TRUE(r.error);
        EXPECT_EQ(r.error->code, "GROK_WARM_FAILED");
        EXPECT_EQ(r.error->message, "ACP request timed out: initialize");
        EXPECT_TRUE(testing::allGone(agentStarts(f.fake)));
    }
    {
        testing::FakeGrokService f;
        // With the program file gone, the refusal comes before a call is counted, so callsToday
        // stays 0.
        std::filesystem::remove(f.grok);
        auto r = f.service.warm(warmUp("x", true));
        ASSERT_TRUE(r.error);
        EXPECT_EQ(r.error->code, "GROK_NOT_INSTALLED");
        EXPECT_EQ(f.health->currentSnapshot().callsToday, 0);
    }
}

TEST(GrokWarmUp, DetectionRunsTheSmokeTestOnlyWhenAskedAndStoresTheProbe) {
    testing::FakeGrokService f;
    auto quick = f.service.detect(false, "grok-build");
    EXPECT_EQ(quick.status.kind(), ModelSetupStatus::Kind::installedNotProbed);
    // The quick detection may run the fake, but not in smoke mode; that is why its status stays at
    // installedNotProbed.
    for (auto& e : f.fake.entries()) EXPECT_NE(e.at("mode"), "smoke");
    auto full = f.service.detect(true, "grok-build");
    EXPECT_EQ(full.status, ModelSetupStatus::ready("grok 0.1.0-fake"));
    // A separate store on the same file, so the checks read what was written to disk and not what
    // the service remembers.
    ToolProbeStore stored(f.temp.root() / "Setup" / "probes.json");
    // Times are stored to the whole second.
    auto statuses = [&] {
        std::vector<ModelSetupStatus> out;
        for (auto& r : stored.load().records) out.push_back(r.status);
        return out;
    };
    EXPECT_EQ(statuses(), std::vector<ModelSetupStatus>{full.status});

    f.fake.scenario(R"({"signedIn":false})");
    auto signedOut = f.service.detect(true, "grok-build");
    EXPECT_EQ(signedOut.status.kind(), ModelSetupStatus::Kind::installedNotSignedIn);
    // Still a single record: the new status has replaced the earlier one.
    EXPECT_EQ(statuses(), std::vector<ModelSetupStatus>{signedOut.status});
}

TEST(GrokWarmUp, SessionsAreListedAndForgotten) {
    testing::FakeGrokService f;
    // Returns nothing because ASSERT_TRUE needs a void function. A failure leaves only this
    // lambda, and the test goes on.
    auto ask = [&](const char* context, std::optional<std::string> folder = std::nullopt) {
        auto r = testing::askRequest("q", context);
        r.workingDir = std::move(folder);
        ASSERT_TRUE(f.service.ask(r).success);
    };
    const auto other = (f.temp.base() / "other").string();
    std::filesystem::create_directories(other);
    // Sessions are kept by context and folder: the two asks on a in different folders make two
    // records, and b makes the third.
    ask("a");
    ask("a", other);
    ask("b");
    EXPECT_EQ(f.service.sessions(std::nullopt).sessions.size(), 3u);
    EXPECT_EQ(f.service.sessions(std::string("a")).sessions.size(), 2u);

    // The folder narrows the request to one of a's two sessions.
    auto forgotten = f.service.forget("a", std::nullopt, other);
    ASSERT_EQ(forgotten.sessions.size(), 1u);
    EXPECT_EQ(forgotten.sessions[0].workingDir, other);
    EXPECT_EQ(forgotten.sessions[0].status, GrokSessionStatus::invalidated);
    auto all = f.service.forget("a", std::nullopt, std::nullopt);
    EXPECT_EQ(all.contextId, "a");
    // Without a folder both are returned, including the one already invalidated above.
    EXPECT_EQ(all.sessions.size(), 2u);
    // Forgetting keeps the records in the list and only makes them unfit to resume.
    for (auto& s : f.service.sessions(std::string("a")).sessions) EXPECT_FALSE(s.isResumable());
    // A forgotten session is not resumed.
    ask("a");
    // The fake's last entry belongs to the ask just made, so nothing else may run the fake in
    // between.
    auto argv = f.fake.argv(f.fake.entries().size() - 1);
    EXPECT_EQ(std::count(argv.begin(), argv.end(), "--resume"), 0);
}

// A program that warms an agent on the process's own pool and ends; with "explicit" it first
// stops the agents itself, as the command line does at its exit.
QY_TEST_HELPER(grokServiceWarmThenExit) {
    // The environment comes from the process, so the parent test decides which home and which fake
    // this program uses.
    auto service = GrokCLIService::makeDefault(QuarryEnvironment::fromProcess());
    auto r = service.warm(warmUp("exit-test"));
    std::printf("%s\n", r.success ? "warm" : (r.error ? r.error->message.c_str() : "failed"));
    // Flushed before the agents are stopped, so the parent gets the line even if the stop goes
    // wrong.
    std::fflush(stdout);
    // Without the argument nothing here stops the agent, and that has to happen as the process
    // ends.
    if (!args.empty() && args[0] == "explicit") GrokCLIService::shutdownSharedPool();
    return 0;
}

TEST(GrokWarmUp, NoAgentOutlivesTheProgram) {
    for (const char* how : {"explicit", "at exit"}) {
        SCOPED_TRACE(how);
        testing::FakeGrokService f;
        f.peer("turn");
        // An agent that outlives the end of its input, so only a stop ends it.
        f.peerSettings.set("ACP_PEER_LINGER", "1");
        // The program's own Grok health file is in this home too.
        // The program is handed the test bed's environment, whose fake and peer it starts.
        auto program = testing::helper("grokServiceWarmThenExit", {how});
        // program.environment is replaced as a whole below, so the helper's name has to be among
        // these variables.
        const auto variables =
            f.environment.with("QUARRY_TEST_HELPER", "grokServiceWarmThenExit").variables();
        program.environment =
            std::map<std::string, std::string>(variables.begin(), variables.end());
        auto ran = Subprocess::run(program, Subprocess::RunOptions{.timeout = 60s});
        EXPECT_EQ(ran.standardOutput, "warm\n") << ran.standardError;
        EXPECT_EQ(ran.exit.exitCode, 0);
        auto agents = agentStarts(f.fake);
        ASSERT_EQ(agents.size(), 1u);
        // The program has already ended here, so the agent gets only one more second to disappear.
        EXPECT_TRUE(testing::waitGone(agents[0].pid, 1000ms));
    }
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry
