#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include <boost/json.hpp>

#include "QuarryCore/JSON/CoreJSON.h"
#include "QuarryCore/JSON/JSONParser.h"
#include "QuarryCore/Run/CachedRun.h"
#include "QuarryCore/Run/JobSnapshot.h"
#include "QuarryCore/Run/RunEffortSummarizer.h"
#include "QuarryCore/Run/RunScheduleResult.h"
#include "QuarryEngine/Backend/MonitorService.h"
#include "QuarryEngine/Backend/QuarryBackend.h"
#include "QuarryEngine/Backend/QuarryBackendConfiguration.h"
#include "QuarryEngine/Contact/ContactStore.h"
#include "QuarryEngine/Platform/ProgramBuild.h"
#include "QuarryEngine/Platform/QuarryPaths.h"
#include "QuarryEngine/Store/LeadStore.h"
#include "QuarryEngine/Voice/VoiceStore.h"
#include "cli/CLIOutput.h"
#include "cli/QuarryCLI.h"
#include "tests/cli/CLIProcess.h"
#include "tests/support/FakeGrok.h"
#include "tests/support/HelperProcess.h"
#include "tests/support/TemporaryHome.h"

// One process, one backend: a job that failed at once (no runner serves "home") is read and
// cancelled by its id through the command handlers.
QY_TEST_HELPER(runCancelInOneProcess) {
    using namespace quarry;
    const auto environment = QuarryEnvironment::fromProcess();
    const auto root = QuarryPaths::support(environment);
    const QuarryBackend backend(QuarryBackendConfiguration{
        environment, LeadStore::production(ProgramBuild::cliVersion(), root),
        VoiceStore::production(ProgramBuild::cliVersion(), root),
        ContactStore::production(ProgramBuild::cliVersion(), root)});
    const JobSnapshot started = backend.monitors().startRun(
        RunRequest{SurfaceKey::home(), RefreshDepth::quick, RunParams::empty()}, false, {});
    int status = 0;
    try {
        status |= QuarryCLI::runGet({started.jobId}, backend) << 4;
        status |= QuarryCLI::runCancel({started.jobId}, backend);
        status |= QuarryCLI::runCancel({"--job-id", started.jobId, "--json"}, backend) << 1;
    } catch (const CLIExit& exit) {
        status = 100 + exit.status;
    }
    std::fflush(stdout);
    return status;
}

namespace quarry::testing {
namespace {
namespace QUARRY_UNIT {

const std::string startUsage =
    "usage: quarryctl run start <surface> [--depth quick|deep] [--limit 5] [--max 10] [--wait] "
    "[--json]\n";
const std::string getUsage =
    "usage: quarryctl run get <job-id|surface> [--since cursor] [--json]\n";
const std::string cancelUsage = "usage: quarryctl run cancel <job-id|surface> [--json]\n";
const std::string resultUsage = "usage: quarryctl run result <surface> [--json]\n";
const std::string scheduleUsage =
    "usage: quarryctl run schedule <surface> [--at HH:mm] [--depth quick|deep] [--json]\n";

// A usage slip is the one failure form (the envelope with "--json"); a target that names
// nothing is a plain not-found line and status 1.
TEST(RunCommands, UsageAndNotFoundLines) {
    TemporaryHome home;
    const auto env = home.programEnvironment();
    struct Case {
        std::vector<std::string> words;
        int status;
        std::string err;
    };
    const std::vector<Case> cases{
        {{"run", "start"}, 2, startUsage},
        {{"run", "start", "--json"}, 2, startUsage},
        // A name outside the boolean set takes the next word: no surface is left.
        {{"run", "start", "--wait", "search:abc"}, 2, startUsage},
        {{"run", "get", "--since", "3"}, 2, getUsage},
        {{"run", "cancel", "--json"}, 2, cancelUsage},
        {{"run", "result"}, 2, resultUsage},
        {{"run", "schedule"}, 2, scheduleUsage},
        {{"run", "schedule", "--list", "search:abc"}, 2, scheduleUsage},
        // Only "fire-due" and "firedue" fire; the underscore form asks to add.
        {{"run", "schedule", "--action", "fire_due", "--json"}, 2, scheduleUsage},
        {{"run", "get", "job-x"}, 1, failureText("RUN_NOT_FOUND", "Run not found: job-x")},
        {{"run", "get", "--job-id", "job-y", "--json"},
         1,
         failureText("RUN_NOT_FOUND", "Run not found: job-y")},
        {{"run", "get", "--surface", "monitor:m1"},
         1,
         failureText("RUN_NOT_FOUND", "Run not found: monitor:m1")},
        {{"run", "cancel", "search:abc", "--json"},
         1,
         failureText("RUN_NOT_FOUND", "Run not found: search:abc")},
        {{"run", "result", "search:never", "--json"},
         1,
         failureText("RUN_NOT_FOUND", "Cached run not found for search:never")},
    };
    for (const auto& c : cases) {
        const auto run = runQuarryctl(env, c.words);
        const std::string label = c.words.at(1) + " " + std::to_string(c.words.size());
        EXPECT_EQ(run.status, c.status) << label;
        const bool json = std::find(c.words.begin(), c.words.end(), "--json") != c.words.end();
        if (c.status != 2) {
            EXPECT_EQ(run.err, c.err) << label;
            EXPECT_EQ(run.out, "") << label;
        } else if (json) {
            EXPECT_EQ(run.err, "") << label;
            EXPECT_EQ(run.out, usageEnvelope(c.err)) << label;
        } else {
            EXPECT_EQ(run.err, usageFailure(c.err, "run " + c.words.at(1))) << label;
            EXPECT_EQ(run.out, "") << label;
        }
    }
}

// A surface no runner serves fails at once: text mode prints the snapshot and its error (status
// 1), JSON mode the snapshot alone, status 1 for its failed phase.
TEST(RunCommands, AStartThatFailsAtOnce) {
    TemporaryHome home;
    const auto env = home.programEnvironment();
    const auto text = runQuarryctl(env, {"run", "start", "home", "--wait"});
    EXPECT_EQ(text.status, 1);
    const auto out = outputLines(text.out);
    ASSERT_EQ(out.size(), 3u) << text.out;
    EXPECT_TRUE(out[0].starts_with("run ")) << out[0];
    EXPECT_EQ(out[1], "surface: home");
    EXPECT_EQ(out[2], "phase: failed");
    EXPECT_EQ(text.err, failureText("RUNNER_NOT_FOUND", "No runner registered for home."));

    const auto json = runQuarryctl(env, {"run", "start", "--surface", "monitor:m1", "--json"});
    EXPECT_EQ(json.status, 1);
    EXPECT_EQ(json.err, "");
    const auto snapshot = CoreJSON::decode<JobSnapshot>(json.out);
    EXPECT_EQ(snapshot.surface.rawValue, "monitor:m1");
    EXPECT_EQ(snapshot.phase, JobPhase::failed);
    ASSERT_TRUE(snapshot.error);
    EXPECT_EQ(snapshot.error->code, "RUNNER_NOT_FOUND");
}

// The job lives in one process: read by id there (its error on standard error), cancelled
// whatever its phase, status 0.
TEST(RunCommands, GetAndCancelByJobIdInOneProcess) {
    TemporaryHome home;
    const auto env = home.programEnvironment();
    auto result = runHelper(env, "runCancelInOneProcess");
    // get: status 1 for the failed job; both cancels: 0.
    EXPECT_EQ(result.exit.exitCode, 1 << 4) << result.standardError;
    const auto out = outputLines(result.standardOutput);
    ASSERT_GE(out.size(), 5u) << result.standardOutput;
    const std::string id = out[0].substr(4);
    EXPECT_EQ(out[0], "run " + id);
    EXPECT_EQ(out[1], "surface: home");
    EXPECT_EQ(out[2], "phase: failed");
    EXPECT_TRUE(out[3].starts_with("completedAt: ")) << out[3];
    EXPECT_EQ(out[4], "run " + id);
    EXPECT_EQ(out[5], "phase: cancelled");
    // What remains is the JSON of the second cancel.
    std::string rest;
    for (std::size_t i = 6; i < out.size(); ++i) rest += out[i] + "\n";
    const auto cancelled = CoreJSON::decode<JobSnapshot>(rest);
    EXPECT_EQ(cancelled.jobId, id);
    EXPECT_EQ(cancelled.phase, JobPhase::cancelled);
    EXPECT_EQ(result.standardError,
              failureText("RUNNER_NOT_FOUND", "No runner registered for home."));
}

// A search job waited on through the fake Grok CLI finishes in the starting process; a new
// process answers for its surface from the run cache.
TEST(RunCommands, ASearchWaitedOnThroughGrokIsReadBackFromTheCache) {
    TemporaryHome home;
    FakeGrok fake(home.base() / "fake");
    FakeGrok::install(home.home() / ".local" / "bin");
    const auto env = programEnvironment(
        home, fake,
        {{"ACP_PEER_SCENARIO", "turn"},
         {"ACP_PEER_LOG", (home.base() / "peer.jsonl").string()},
         {"ACP_PEER_ANSWERS",
          boost::json::serialize(boost::json::array{
              R"({"posts":[{"handle":"@alice","accountId":"111","text":"looking for a designer","url":"https://x.com/alice/status/1890000000000000001"},{"handle":"@bob","accountId":"222","text":"hiring one","url":"https://x.com/bob/status/1890000000000000002"}],"sampled":2})"})}});

    const auto started = runQuarryctl(env, {"run", "start", "search: abc", "--wait", "--json"});
    ASSERT_EQ(started.status, 0) << started.err << started.out;
    const auto job = CoreJSON::decode<JobSnapshot>(started.out);
    EXPECT_EQ(job.phase, JobPhase::done);
    ASSERT_TRUE(job.result);
    EXPECT_EQ(job.result->search.size(), 2u);

    // A timeout of 0 starts the job and prints its first snapshot without polling; one that is
    // not a number still waits.
    const auto unwaited =
        runQuarryctl(env, {"run", "start", "search:quick", "--timeout", "0", "--json"});
    EXPECT_EQ(unwaited.status, 0) << unwaited.err;
    EXPECT_TRUE(isLive(CoreJSON::decode<JobSnapshot>(unwaited.out).phase)) << unwaited.out;
    const auto waited = runQuarryctl(env, {"run", "start", "search:quick", "--wait"});
    EXPECT_EQ(waited.status, 0) << waited.err;
    EXPECT_EQ(outputLines(waited.out).at(2), "phase: done");

    const auto text = runQuarryctl(env, {"run", "get", "search: abc"});
    ASSERT_EQ(text.status, 0) << text.err;
    const auto got = runQuarryctl(env, {"run", "get", "search: abc", "--since", "0", "--json"});
    ASSERT_EQ(got.status, 0) << got.err;
    const auto cached = CoreJSON::decode<JobSnapshot>(got.out);
    EXPECT_EQ(cached.jobId, "cached:search: abc");
    EXPECT_EQ(cached.nextCursor, 0);
    ASSERT_TRUE(cached.completedAt);
    // The lines agents read, then what the legs came to and the posts found, for people.
    EXPECT_EQ(
        outputLines(text.out),
        (std::vector<std::string>{"run cached:search: abc", "surface: search: abc", "phase: done",
                                  "completedAt: " + commandDateText(*cached.completedAt),
                                  "legs: 1 done, 0 failed \u00B7 1 tool call",
                                  "effort: examined 2 posts \u00B7 1 retrieval step \u00B7 "
                                  "2 posts",
                                  "@alice  -  looking for a designer", "@bob    -  hiring one"}));

    const auto resultJSON =
        runQuarryctl(env, {"run", "result", "--surface", "search: abc", "--json"});
    ASSERT_EQ(resultJSON.status, 0) << resultJSON.err;
    const auto run = CoreJSON::decode<CachedRun>(resultJSON.out);
    const auto resultText = runQuarryctl(env, {"run", "result", "search: abc"});
    EXPECT_EQ(resultText.status, 0);
    EXPECT_EQ(outputLines(resultText.out),
              (std::vector<std::string>{"surface: search: abc",
                                        "completedAt: " + commandDateText(run.completedAt),
                                        "definition: abc", "items: 2",
                                        "effort: " + RunEffortSummarizer::summarize(run).text}));
}

// A job whose agent never ends its turn: the wait ends at the time-out with the job failed, the
// Grok agent is stopped, and the program exits well before the turn limit would.
TEST(RunCommands, AWaitedJobTimesOutAndStopsItsHangingAgent) {
    TemporaryHome home;
    FakeGrok fake(home.base() / "fake");
    FakeGrok::install(home.home() / ".local" / "bin");
    const auto env = programEnvironment(home, fake, {{"ACP_PEER_SCENARIO", "hang-turn"}});

    const auto run =
        runQuarryctl(env, {"run", "start", "search:slow", "--wait", "--timeout", "2", "--json"},
                     std::nullopt, std::chrono::seconds(60));
    EXPECT_EQ(run.status, 1) << run.err << run.out;
    const auto job = CoreJSON::decode<JobSnapshot>(run.out);
    EXPECT_EQ(job.phase, JobPhase::failed);
    ASSERT_TRUE(job.error);
    EXPECT_EQ(job.error->code, "RUN_TIMEOUT");
    const auto agents = fake.agentPids();
    ASSERT_EQ(agents.size(), 1u);
    EXPECT_EQ(::kill(agents[0], 0), -1);
}

// The time of day: "--at" split once at a colon (empty pieces dropped) and clamped, else the
// hour and minute options, else 07:00.
TEST(RunCommands, ScheduleAddListAndFireDue) {
    TemporaryHome home;
    const auto env = home.programEnvironment();
    struct Case {
        std::vector<std::string> at;
        std::int64_t hour;
        std::int64_t minute;
    };
    const std::vector<Case> cases{
        {{"--at", "25:99"}, 23, 59},
        {{"--at", ":8:15"}, 8, 15},
        {{"--at", "-3:+5"}, 0, 5},
        {{"--at", "9"}, 7, 0},
        {{"--at", "07:30:00", "--hour", "5", "--minute", "6"}, 5, 6},
        {{"--minute", "30"}, 7, 30},
    };
    for (const auto& c : cases) {
        std::vector<std::string> words{"run",        "schedule", "search:abc",
                                       "--timezone", "UTC",      "--json"};
        words.insert(words.end(), c.at.begin(), c.at.end());
        const auto run = runQuarryctl(env, words);
        ASSERT_EQ(run.status, 0) << run.err;
        const auto result = CoreJSON::decode<RunScheduleResult>(run.out);
        ASSERT_EQ(result.schedules.size(), 1u);
        EXPECT_EQ(result.schedules[0].request.hour, c.hour) << c.at[1];
        EXPECT_EQ(result.schedules[0].request.minute, c.minute) << c.at[1];
    }

    const auto flags = runQuarryctl(env, {"run", "schedule", "search:abc", "--depth", "deep",
                                          "--limit", "4", "--disabled", "--no-prewarm", "--json"});
    ASSERT_EQ(flags.status, 0) << flags.err;
    const auto request = CoreJSON::decode<RunScheduleResult>(flags.out).schedules.at(0).request;
    EXPECT_EQ(request.depth, RefreshDepth::deep);
    EXPECT_FALSE(request.enabled);
    EXPECT_FALSE(request.prewarmContext);
    ASSERT_TRUE(request.params.search);
    EXPECT_EQ(request.params.search->query, "abc");
    EXPECT_EQ(request.params.search->limit, 4);

    const auto added =
        runQuarryctl(env, {"run", "schedule", "search:abc", "--at", "06:05", "--timezone", "UTC"});
    EXPECT_EQ(added.status, 0) << added.err;
    const auto listed = runQuarryctl(env, {"run", "schedule", "--action", "LIST", "--json"});
    const auto schedules = CoreJSON::decode<RunScheduleResult>(listed.out).schedules;
    ASSERT_EQ(schedules.size(), 1u);
    const std::string scheduleLine = "search:abc: next " +
                                     commandDateText(schedules[0].nextFireAt) + " \u00B7 " +
                                     schedules[0].reliabilityNote;
    EXPECT_EQ(outputLines(added.out),
              (std::vector<std::string>{"Scheduled search:abc at 06:05 UTC", scheduleLine}));
    const auto listText = runQuarryctl(env, {"run", "schedule", "--list"});
    EXPECT_EQ(listText.status, 0);
    EXPECT_EQ(outputLines(listText.out),
              (std::vector<std::string>{"1 scheduled prefetch surface", scheduleLine}));
    // The schedule is due tomorrow at the earliest: nothing fires.
    const auto fired = runQuarryctl(env, {"run", "schedule", "--fire-due"});
    EXPECT_EQ(fired.status, 0);
    EXPECT_EQ(fired.out, "Fired 0 scheduled prefetch runs\n");
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry::testing
