#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include <boost/json.hpp>

#include "QuarryCore/JSON/CoreJSON.h"
#include "QuarryCore/Run/MonitorRunListResult.h"
#include "QuarryCore/Run/MonitorRunResult.h"
#include "QuarryEngine/Platform/Subprocess.h"
#include "QuarryEngine/Store/LeadStore.h"
#include "tests/cli/CLIProcess.h"
#include "tests/support/FakeGrok.h"
#include "tests/support/FakeJudgeService.h"
#include "tests/support/FreshPosts.h"
#include "tests/support/TemporaryHome.h"

namespace quarry::testing {
namespace {
namespace QUARRY_UNIT {

namespace fs = std::filesystem;

std::string evalReport(const std::string& monitorId, const std::string& audit, int sampled,
                       int strong, int csv, int strongInCSV, int notSampled, int strongNotInCSV,
                       const std::string& coverage, const std::string& recall) {
    return "eval monitor=" + monitorId + "  audit=" + audit +
           "\n  our: sampled=" + std::to_string(sampled) + " strong=" + std::to_string(strong) +
           "\n  csv: " + std::to_string(csv) +
           " ids (note: a manual pull includes noise; not all are leads)\n  strong ∩ csv: " +
           std::to_string(strongInCSV) +
           "\n  csv NOT sampled (recall gap — never fetched): " + std::to_string(notSampled) +
           "\n  strong NOT in csv (we found, manual pull missed): " +
           std::to_string(strongNotInCSV) + "\n  sampling coverage vs csv: " + coverage +
           "%  (csv ids we at least fetched)\n  strong-recall vs csv:     " + recall +
           "%  (csv ids we judged strong)\n";
}

// quarryctl over a fresh home whose Grok CLI is the fake (its warm agent answers every prompt
// with one search answer) and whose judge service is the loopback fake, judging posts that say
// "looking for" a fit.
TEST(MonitorRunCommand, ARunStoresJudgedPostsAndItsAuditFeedsEval) {
    TemporaryHome home;
    FakeGrok fake(home.base() / "fake");
    FakeGrok::install(home.home() / ".local" / "bin");
    FakeJudgeService judge;
    judge.useModel("looking for");
    const std::string fit = freshPostId(600);
    const std::string miss = freshPostId(900);
    const std::string answer =
        R"({"posts":[{"handle":"@alice","accountId":"111","text":"looking for a designer","url":"https://x.com/alice/status/)" +
        fit +
        R"("},{"handle":"@bob","accountId":"222","text":"nice weather","url":"https://x.com/bob/status/)" +
        miss + R"("}],"sampled":2})";
    const auto env = programEnvironment(
        home, fake,
        {{"ACP_PEER_ANSWERS", boost::json::serialize(boost::json::array{answer.c_str()})},
         {"ACP_PEER_SCENARIO", "turn"},
         {"ACP_PEER_LOG", (home.base() / "peer.jsonl").string()},
         {"QUARRY_JUDGE_ENDPOINT", judge.baseURL() + "/"},
         {"QUARRY_REPLY_ENDPOINT", ""}});

    ASSERT_EQ(runQuarryctl(env, {"monitor", "create", "Designers", "hiring designers",
                                 "--operators", "designer"})
                  .status,
              0);
    const auto first = runQuarryctl(env, {"monitor", "run", "monitor-designers", "--json"});
    ASSERT_EQ(first.status, 0) << first.out << first.err;
    const auto result = CoreJSON::tryDecode<MonitorRunResult>(first.out);
    ASSERT_TRUE(result) << first.out;
    EXPECT_EQ(CoreJSON::string(*result) + "\n", first.out);
    EXPECT_TRUE(result->success);
    // The noise post is judged but not kept.
    EXPECT_EQ(result->run.newPosts, 1);
    EXPECT_FALSE(judge.requests().empty()) << "the caught posts were judged by the judge service";

    const auto feed = runQuarryctl(env, {"monitor", "feed", "--monitor-id", "monitor-designers"});
    EXPECT_EQ(feed.status, 0);
    EXPECT_EQ(summaryLine(feed.out), "posts for monitor-designers: 1; postIds=" + fit +
                                         "; unseen=1; unseenAll=1; showing 1 of 1\n");

    // The manual pull holds the fit, which was sampled and judged strong, and one post the run
    // never fetched.
    const auto csv = home.base() / "pull.csv";
    std::ofstream(csv) << "post_id,handle\n" << fit << ",alice\n424242,carol\n";
    const auto eval = runQuarryctl(env, {"monitor", "eval", "monitor-designers", csv.string()});
    EXPECT_EQ(eval.status, 0) << eval.err;
    EXPECT_EQ(eval.out, evalReport("monitor-designers", result->run.id + ".json", 2, 1, 2, 1, 1, 0,
                                   "50", "50"));

    // A second run finds the same posts again, both older than the last run: nothing new, and
    // the line says where the posts found went.
    const auto second = runQuarryctl(env, {"monitor", "run", "monitor-designers"});
    EXPECT_EQ(second.status, 0) << second.err;
    EXPECT_TRUE(std::regex_match(
        second.out, std::regex("run monitor-run-monitor-designers-[0-9a-f-]{36}: 0 new, 0 "
                               "duplicates; found 2, judged 0, skipped 2 \\(older than the last "
                               "run, out of the window, kept already or found twice\\)\n")))
        << second.out;
    const auto runs = runQuarryctl(env, {"monitor", "run", "list", "monitor-designers"});
    EXPECT_TRUE(runs.out.starts_with("runs for monitor-designers: 2; ")) << runs.out;
}

// A judge service that skips a post, then fails when asked for it again: the run's line says how
// many posts went unjudged and why, with the service's words made safe to print, and the record
// counts them.
TEST(MonitorRunCommand, ARunTellsHowManyPostsWentUnjudgedAndWhy) {
    TemporaryHome home;
    FakeGrok fake(home.base() / "fake");
    FakeGrok::install(home.home() / ".local" / "bin");
    FakeJudgeService judge;
    judge.scriptSubmit(
        {{200, FakeJudgeService::submitted("j1")}, {200, FakeJudgeService::submitted("j2")}});
    const std::string fit = freshPostId(600);
    const std::string skipped = freshPostId(900);
    judge.scriptResult(
        {{200, FakeJudgeService::result("done", FakeJudgeService::Verdicts{{fit, "yes"}})},
         // Asked again, the service fails with words that would clear the terminal.
         {200, FakeJudgeService::result("degraded", FakeJudgeService::Verdicts{}, std::nullopt,
                                        "busy\x1b[2J")}});
    const std::string answer =
        R"({"posts":[{"handle":"@alice","accountId":"111","text":"looking for a designer","url":"https://x.com/alice/status/)" +
        fit +
        R"("},{"handle":"@bob","accountId":"222","text":"looking for a logo","url":"https://x.com/bob/status/)" +
        skipped + R"("}],"sampled":2})";
    const auto env = programEnvironment(
        home, fake,
        {{"ACP_PEER_ANSWERS", boost::json::serialize(boost::json::array{answer.c_str()})},
         {"ACP_PEER_SCENARIO", "turn"},
         {"QUARRY_JUDGE_ENDPOINT", judge.baseURL() + "/"},
         {"QUARRY_REPLY_ENDPOINT", ""}});
    ASSERT_EQ(runQuarryctl(env, {"monitor", "create", "Designers", "hiring designers",
                                 "--operators", "designer"})
                  .status,
              0);

    const auto run = runQuarryctl(env, {"monitor", "run", "monitor-designers"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(std::regex_match(
        run.out, std::regex("run monitor-run-monitor-designers-[0-9a-f-]{36}: 1 new, 0 "
                            "duplicates, 1 unjudged \\(The judge gave no verdict for 1 of 2 "
                            "posts, even when asked again \\(busy\xEF\xBF\xBD\\[2J\\)\\.\\); "
                            "found 2, judged 2\n")))
        << run.out;
    LeadStore store(home.root(), LeadStore::PreRewriteHook{});
    const auto runs = store.runs("monitor-designers");
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].status, MonitorRunStatus::partial);
    EXPECT_EQ(runs[0].postsUnjudged, 1);
    EXPECT_EQ(runs[0].postsLeftForNextRun, std::nullopt);
    EXPECT_FALSE(store.monitor("monitor-designers")->lastHarvestedId);
}

TEST(MonitorEvalCommand, ThePullIsComparedWithTheNewestAuditOfTheMonitor) {
    TemporaryHome home;
    const auto env = home.programEnvironment();
    const fs::path runs = home.root() / "Logs" / "runs";
    fs::create_directories(runs);
    const auto now = fs::file_time_type::clock::now();
    auto audit = [&](const std::string& name, const std::string& decisions, int ageSeconds) {
        const auto path = runs / name;
        std::ofstream(path) << R"({"runId":"r","decisions":)" << decisions << "}";
        fs::last_write_time(path, now - std::chrono::seconds(ageSeconds));
    };
    auto pull = [&](const std::string& name, const std::string& text) {
        const auto path = home.base() / name;
        std::ofstream(path) << text;
        return path.string();
    };
    const std::string u1 = "0b8e6c1e-3f0a-4c8e-9d7e-000000000001";
    const std::string u2 = "0B8E6C1E-3F0A-4C8E-9D7E-000000000002";
    const std::string d = R"({"postId":"1","judgment":"strong"})";
    // Monitor a: an older audit, a newer one, and a newest file whose tail is no UUID.
    audit("monitor-run-a-" + u1 + ".json", "[" + d + "]", 60);
    audit(
        "monitor-run-a-" + u2 + ".json",
        R"([{"postId":"1","judgment":"strong"},{"postId":"2","judgment":"weak"},{"postId":"3"},{"postId":7,"judgment":"strong"}])",
        30);
    audit("monitor-run-a-not-a-uuid.json", "[]", 1);
    // Monitor a-b is newest of all, yet none of its audits is a's.
    audit("monitor-run-a-b-" + u1 + ".json", "[]", 0);
    audit("monitor-run-caps-" + u1 + ".json", R"([{"postId":"1","judgment":"Strong"}])", 0);
    audit("monitor-run-bad-" + u1 + ".json", R"([{"postId":"1"},"2"])", 0);

    const auto four = pull("four.csv", "post_id\n1\n2\n3\n4\n1\n");
    const auto hyphen = pull("hyphen.csv", "post-id\n1\n");
    const auto aName = "monitor-run-a-" + u2 + ".json";
    struct Case {
        std::vector<std::string> words;
        int status;
        std::string out;
        std::string err;
    };
    const std::vector<Case> cases{
        {{"monitor", "eval", "a", four},
         0,
         evalReport("a", aName, 3, 1, 4, 1, 1, 0, "75", "25"),
         ""},
        {{"monitor", "eval", "caps", four},
         0,
         evalReport("caps", "monitor-run-caps-" + u1 + ".json", 1, 0, 4, 0, 3, 0, "25", "0"),
         ""},
        {{"monitor", "eval", "a", hyphen},
         2,
         "",
         usageFailure("no post_id values parsed from " + hyphen, "monitor eval")},
        {{"monitor", "eval", "bad", four},
         2,
         "",
         usageFailure("no RunAudit found for monitor bad in " + runs.string(), "monitor eval")},
        {{"monitor", "eval", "a", home.base().string() + "/missing.csv", "--json"},
         2,
         "{\"success\":false,\"error\":",
         ""},
    };
    for (const auto& c : cases) {
        const auto run = runQuarryctl(env, c.words);
        SCOPED_TRACE(c.words[2]);
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.err, c.err);
        if (c.status == 2 && c.err.empty())
            EXPECT_TRUE(run.out.starts_with(c.out)) << run.out;
        else
            EXPECT_EQ(run.out, c.out);
    }
}

// The pid of the first agent the fake Grok started, once it has started (within a minute).
std::optional<pid_t> startedAgent(const FakeGrok& fake) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
        if (auto pids = fake.agentPids(); !pids.empty()) return pids.front();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return std::nullopt;
}

// A fresh home with the Designers monitor, whose Grok agent never ends its turn, and no judge.
struct HangingAgentHome {
    TemporaryHome home;
    FakeGrok fake{home.base() / "fake"};
    // quarryctl's environment.
    QuarryEnvironment env = programEnvironment(home, fake,
                                               {{"ACP_PEER_SCENARIO", "hang-turn"},
                                                {"QUARRY_JUDGE_ENDPOINT", ""},
                                                {"QUARRY_REPLY_ENDPOINT", ""}});

    HangingAgentHome() {
        FakeGrok::install(home.home() / ".local" / "bin");
        EXPECT_EQ(runQuarryctl(env, {"monitor", "create", "Designers", "hiring designers",
                                     "--operators", "designer"})
                      .status,
                  0);
    }

    // From now on the agent ends every turn, with an answer of no posts.
    void answerEveryTurn() {
        env = env.with("ACP_PEER_SCENARIO", "turn")
                  .with("ACP_PEER_ANSWERS", R"(["{\"posts\":[],\"sampled\":0}"])");
    }

    // quarryctl with `words`, left running; its standard input a pipe when asked for.
    std::optional<Subprocess> start(std::vector<std::string> words, bool pipeInput) const {
        Subprocess::Options options;
        options.executable = QUARRYCTL_PATH;
        options.arguments = std::move(words);
        options.environment = childEnvironment(env);
        options.pipeStandardInput = pipeInput;
        auto spawned = Subprocess::spawn(options);
        if (spawned.ok()) return std::move(spawned).value();
        return std::nullopt;
    }
};

// A terminal's Ctrl-C, a SIGTERM or a closed terminal's SIGHUP, to a monitor run whose Grok
// agent never ends its turn, from the command line and to the MCP server in the middle of its
// monitor_run call: the program exits with 128 plus the signal, the agent (in its own process
// group) is gone, and the run is stored failed with RUN_CANCELLED.
TEST(MonitorRunCommand, AnInterruptedRunStopsItsAgentAndIsStoredCancelled) {
    struct Case {
        bool mcp;
        int signal;
    };
    for (const Case& c :
         {Case{false, SIGINT}, Case{false, SIGTERM}, Case{false, SIGHUP}, Case{true, SIGTERM}}) {
        SCOPED_TRACE(std::string(c.mcp ? "mcp " : "monitor run ") + std::to_string(c.signal));
        HangingAgentHome h;
        auto started =
            h.start(c.mcp ? std::vector<std::string>{"mcp"}
                          : std::vector<std::string>{"monitor", "run", "monitor-designers"},
                    c.mcp);
        ASSERT_TRUE(started);
        auto& program = *started;
        if (c.mcp) {
            const std::string call =
                R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"monitor_run","arguments":{"monitorId":"monitor-designers"}}})"
                "\n";
            ASSERT_TRUE(program.writeToStandardInput(call));
        }
        const auto agent = startedAgent(h.fake);
        ASSERT_TRUE(agent);
        ::kill(program.pid(), c.signal);
        const auto exit = program.wait(std::chrono::steady_clock::now() + std::chrono::seconds(60));
        ASSERT_TRUE(exit) << "the program did not end";
        EXPECT_EQ(exit->exitCode, 128 + c.signal);
        EXPECT_EQ(::kill(*agent, 0), -1);

        LeadStore store(h.home.root(), LeadStore::PreRewriteHook{});
        const auto runs = store.runs("monitor-designers");
        ASSERT_EQ(runs.size(), 1u);
        EXPECT_EQ(runs[0].status, MonitorRunStatus::failed);
        ASSERT_EQ(runs[0].errors.size(), 1u);
        EXPECT_EQ(runs[0].errors[0].code, "RUN_CANCELLED");
    }
}

// A run whose process is killed outright leaves its record running; while it lives, the history
// shows it running, and once it is gone the next read of the history, or the next run of the
// monitor, stores it failed with RUN_CANCELLED and says the process ended.
TEST(MonitorRunCommand, AKilledRunIsSettledFailedByTheHistoryAndByTheNextRun) {
    for (const bool byNextRun : {false, true}) {
        SCOPED_TRACE(byNextRun ? "next run" : "history");
        HangingAgentHome h;
        auto started = h.start({"monitor", "run", "monitor-designers"}, false);
        ASSERT_TRUE(started);
        auto& program = *started;
        const auto agent = startedAgent(h.fake);
        ASSERT_TRUE(agent);

        auto history = [&h] {
            const auto listed =
                runQuarryctl(h.env, {"monitor", "run", "list", "monitor-designers", "--json"});
            EXPECT_EQ(listed.status, 0) << listed.err;
            return CoreJSON::decode<MonitorRunListResult>(listed.out).runs;
        };
        auto live = history();
        ASSERT_EQ(live.size(), 1u);
        EXPECT_EQ(live[0].status, MonitorRunStatus::running);

        ::kill(program.pid(), SIGKILL);
        ASSERT_TRUE(program.wait(std::chrono::steady_clock::now() + std::chrono::seconds(30)));
        ::kill(*agent, SIGKILL);

        std::vector<MonitorRun> runs;
        if (byNextRun) {
            h.answerEveryTurn();
            const auto next = runQuarryctl(h.env, {"monitor", "run", "monitor-designers"});
            EXPECT_EQ(next.status, 0) << next.out << next.err;
            LeadStore store(h.home.root(), LeadStore::PreRewriteHook{});
            runs = store.runs("monitor-designers");
            ASSERT_EQ(runs.size(), 2u);
        } else {
            runs = history();
            ASSERT_EQ(runs.size(), 1u);
        }
        const auto killed = std::find_if(runs.begin(), runs.end(),
                                         [&](const auto& r) { return r.id == live[0].id; });
        ASSERT_NE(killed, runs.end());
        EXPECT_EQ(killed->status, MonitorRunStatus::failed);
        EXPECT_TRUE(killed->finishedAt);
        ASSERT_EQ(killed->errors.size(), 1u);
        EXPECT_EQ(killed->errors[0].code, "RUN_CANCELLED");
        EXPECT_EQ(killed->errors[0].message, "Run interrupted: its process ended.");
    }
}

// While one quarryctl runs a monitor, a second `monitor run` of it and the MCP server's
// monitor_run are refused at once with the busy error (MONITOR_RUN_DUPLICATE), store nothing
// and leave the run alone; once the first is killed outright, its claim is free and the next run
// goes ahead, settling the killed one.
TEST(MonitorRunCommand, AMonitorThatAnotherProcessRunsIsBusyUntilThatProcessIsGone) {
    HangingAgentHome h;
    auto started = h.start({"monitor", "run", "monitor-designers"}, false);
    ASSERT_TRUE(started);
    auto& holder = *started;
    const auto agent = startedAgent(h.fake);
    ASSERT_TRUE(agent);
    EXPECT_TRUE(
        fs::exists(h.home.root() / "Monitors" / ".monitor-claims" / "monitor-designers.lock"));

    const auto before = std::chrono::steady_clock::now();
    const auto busy = runQuarryctl(h.env, {"monitor", "run", "monitor-designers", "--json"});
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(20))
        << "a busy monitor is refused, not waited for";
    EXPECT_EQ(busy.status, 1) << busy.err;
    const auto refused = CoreJSON::tryDecode<MonitorRunResult>(busy.out);
    ASSERT_TRUE(refused) << busy.out;
    EXPECT_FALSE(refused->success);
    ASSERT_TRUE(refused->error);
    EXPECT_EQ(refused->error->code, "MONITOR_RUN_DUPLICATE");
    EXPECT_EQ(refused->error->message, "Monitor run already in flight.");
    const auto text = runQuarryctl(h.env, {"monitor", "run", "monitor-designers"});
    EXPECT_EQ(text.status, 1);
    EXPECT_EQ(text.out, "") << "a refused run prints no summary";
    EXPECT_NE(text.err.find(failureText("MONITOR_RUN_DUPLICATE", "Monitor run already in flight.")),
              std::string::npos)
        << text.err;

    const auto mcp = runQuarryctl(
        h.env, {"mcp"},
        std::string(
            R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"monitor_run","arguments":{"monitorId":"monitor-designers"}}})"
            "\n"));
    EXPECT_EQ(mcp.status, 0) << mcp.err;
    const auto answer = boost::json::parse(outputLines(mcp.out).at(0));
    const auto& result = answer.at("result").as_object();
    EXPECT_EQ(result.at("isError"), true) << mcp.out;
    const auto& envelope = result.at("structuredContent").at("error");
    EXPECT_EQ(envelope.at("code"), "MONITOR_RUN_DUPLICATE") << mcp.out;
    EXPECT_EQ(envelope.at("message"), "Monitor run already in flight.");

    // Only the first run's record exists, still running.
    {
        LeadStore store(h.home.root(), LeadStore::PreRewriteHook{});
        const auto runs = store.runs("monitor-designers");
        ASSERT_EQ(runs.size(), 1u);
        EXPECT_EQ(runs[0].status, MonitorRunStatus::running);
    }

    ::kill(holder.pid(), SIGKILL);
    ASSERT_TRUE(holder.wait(std::chrono::steady_clock::now() + std::chrono::seconds(30)));
    ::kill(*agent, SIGKILL);
    h.answerEveryTurn();
    const auto next = runQuarryctl(h.env, {"monitor", "run", "monitor-designers", "--json"});
    EXPECT_EQ(next.status, 0) << next.out << next.err;
    LeadStore store(h.home.root(), LeadStore::PreRewriteHook{});
    const auto runs = store.runs("monitor-designers");
    ASSERT_EQ(runs.size(), 2u);
    for (const auto& run : runs) {
        EXPECT_NE(run.status, MonitorRunStatus::running) << run.id;
        EXPECT_TRUE(run.finishedAt) << run.id;
    }
}

// At its start, each of quarryctl's run commands settles the records that a process left running
// when it ended, of every monitor, and leaves the run of a live process alone.
TEST(MonitorRunCommand, TheRunCommandsSettleLeftoverRunsAtTheStartButNotALiveOne) {
    HangingAgentHome h;
    ASSERT_EQ(runQuarryctl(h.env, {"monitor", "create", "Founders", "founders hiring",
                                   "--operators", "founder"})
                  .status,
              0);
    auto started = h.start({"monitor", "run", "monitor-designers"}, false);
    ASSERT_TRUE(started);
    ASSERT_TRUE(startedAgent(h.fake));
    std::string live;
    {
        LeadStore store(h.home.root(), LeadStore::PreRewriteHook{});
        const auto runs = store.runs("monitor-designers");
        ASSERT_EQ(runs.size(), 1u);
        live = runs[0].id;
    }
    // A record left running by a process that is gone: nobody holds its run's lock.
    const auto leftover = [&](const std::string& id) {
        LeadStore store(h.home.root(), LeadStore::PreRewriteHook{});
        MonitorRun run{id,
                       "monitor-founders",
                       Timestamp::now().addingSeconds(-600),
                       std::nullopt,
                       MonitorRunStatus::running,
                       "founder",
                       std::nullopt,
                       std::nullopt,
                       0,
                       0,
                       0,
                       {},
                       std::nullopt};
        EXPECT_TRUE(store.saveRun(run).ok());
    };
    const auto expectSettled = [&](const std::string& id) {
        LeadStore store(h.home.root(), LeadStore::PreRewriteHook{});
        const auto run = store.run(id);
        ASSERT_TRUE(run);
        EXPECT_EQ(run->status, MonitorRunStatus::failed);
        EXPECT_TRUE(run->finishedAt);
        ASSERT_EQ(run->errors.size(), 1u);
        EXPECT_EQ(run->errors[0].code, "RUN_CANCELLED");
        EXPECT_EQ(run->errors[0].message, "Run interrupted: its process ended.");
        const auto still = store.run(live);
        ASSERT_TRUE(still);
        EXPECT_EQ(still->status, MonitorRunStatus::running);
        EXPECT_FALSE(still->finishedAt);
    };
    struct Road {
        std::vector<std::string> words;
        int status;
    };
    int n = 0;
    for (const auto& road :
         {// Busy: it is refused, and still settles the other monitor's leftover first.
          Road{{"monitor", "run", "monitor-designers"}, 1},
          Road{{"monitor", "schedule", "fire-due"}, 0}}) {
        SCOPED_TRACE(commandLabel(road.words));
        const std::string id = "monitor-run-monitor-founders-leftover-" + std::to_string(++n);
        leftover(id);
        const auto run = runQuarryctl(h.env, road.words);
        EXPECT_EQ(run.status, road.status) << run.out << run.err;
        expectSettled(id);
    }
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry::testing
