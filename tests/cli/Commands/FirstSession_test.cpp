#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <boost/json.hpp>

#include "QuarryCore/JSON/CoreJSON.h"
#include "QuarryCore/Monitor/MonitorFeedResult.h"
#include "QuarryEngine/Platform/Subprocess.h"
#include "tests/cli/CLIProcess.h"
#include "tests/cli/TerminalRun.h"
#include "tests/support/FakeGrok.h"
#include "tests/support/FakeJudgeService.h"
#include "tests/support/FreshPosts.h"
#include "tests/support/TemporaryHome.h"

namespace quarry::testing {
namespace {
namespace QUARRY_UNIT {

using Words = std::vector<std::string>;

// The README's first session, step by step, over the fake Grok CLI and the fake judge: each
// step answers as the README says, and the next step can use what it printed.
TEST(FirstSession, TheReadmesStepsWorkInOrder) {
    TemporaryHome home;
    FakeGrok fake(home.base() / "fake");
    FakeGrok::install(home.home() / ".local" / "bin");
    FakeJudgeService judge;
    judge.useModel("looking for");
    const std::string fit = freshPostId(600);
    const std::string answer =
        R"({"posts":[{"handle":"@alice","accountId":"111","text":"founders looking for a designer","url":"https://x.com/alice/status/)" +
        fit + R"("}],"sampled":1})";
    const auto env = programEnvironment(
        home, fake,
        {{"ACP_PEER_ANSWERS", boost::json::serialize(boost::json::array{answer.c_str()})},
         {"ACP_PEER_SCENARIO", "turn"},
         {"QUARRY_JUDGE_ENDPOINT", judge.baseURL() + "/"},
         {"QUARRY_REPLY_ENDPOINT", ""}});
    const auto step = [&](const Words& words, int status = 0) {
        auto run = runQuarryctl(env, words);
        EXPECT_EQ(run.status, status) << commandLabel(words) << run.out << run.err;
        return run;
    };

    step({"doctor"});
    // Before any draft there is none to create from.
    EXPECT_NE(step({"monitor", "create", "--from-draft"}, 1).err.find("no monitor draft"),
              std::string::npos);
    // The draft shows its whole query and the command that makes it as drafted.
    const auto draft = step({"monitor", "draft", "founders hiring designers"});
    EXPECT_NE(draft.out.find("\n  find: "), std::string::npos) << draft.out;
    EXPECT_NE(draft.out.find("\n  schedule: "), std::string::npos) << draft.out;
    const auto create = draft.out.find("\ncreate it with:\n  quarryctl monitor create --name ");
    EXPECT_NE(create, std::string::npos) << draft.out;
    // That command, run by a shell as printed, makes the monitor the draft describes: its
    // schedule and filters kept, its words quoted.
    const auto line = draft.out.substr(create + std::string("\ncreate it with:\n  ").size());
    Subprocess::Options shell;
    shell.executable = "/bin/sh";
    shell.arguments = {"-c", "\"$QUARRYCTL\"" +
                                 line.substr(std::string("quarryctl").size(),
                                             line.find('\n') - std::string("quarryctl").size()) +
                                 " --json"};
    shell.environment = childEnvironment(env.with("QUARRYCTL", QUARRYCTL_PATH));
    Subprocess::RunOptions wait;
    wait.timeout = std::chrono::seconds(60);
    const auto made = Subprocess::run(shell, wait);
    EXPECT_EQ(made.exit.exitCode.value_or(-1), 0) << made.standardError;
    const auto drafted =
        runQuarryctl(env, {"monitor", "draft", "founders hiring designers", "--json"});
    const auto request = boost::json::parse(drafted.out).at("createRequest");
    const auto monitor = boost::json::parse(made.standardOutput).at("monitor");
    for (const auto* key : {"name", "find", "operators", "schedule", "filters", "notify"})
        EXPECT_EQ(monitor.at(key), request.at(key)) << key << made.standardOutput;

    // The README's step: the monitor the draft showed, under the README's name, its schedule,
    // query and filters kept.
    EXPECT_NE(draft.out.find("\nor:\n  quarryctl monitor create --from-draft\n"), std::string::npos)
        << draft.out;
    // A draft is made as drafted: a change to its query is a new draft, and nothing is made.
    step({"monitor", "create", "--from-draft", "--schedule", "manual"}, 2);
    step({"monitor", "create", "--from-draft", "Designers", "other words"}, 2);
    EXPECT_EQ(step({"monitor", "get", "monitor-designers"}, 1).out, "");
    const auto fromDraft =
        step({"monitor", "create", "--from-draft", "--name", "Designers", "--json"});
    const auto kept = boost::json::parse(fromDraft.out).at("monitor");
    EXPECT_EQ(kept.at("id"), "monitor-designers") << fromDraft.out;
    EXPECT_EQ(kept.at("name"), "Designers");
    for (const auto* key : {"find", "operators", "schedule", "filters", "notify"})
        EXPECT_EQ(kept.at(key), request.at(key)) << key << fromDraft.out;
    const auto got = step({"monitor", "get", "monitor-designers"});
    EXPECT_NE(got.out.find("\n  find: founders hiring designers\n"), std::string::npos) << got.out;
    const auto shownSchedule = draft.out.substr(draft.out.find("\n  schedule: "));
    EXPECT_NE(got.out.find(shownSchedule.substr(0, shownSchedule.find('\n', 1) + 1)),
              std::string::npos)
        << got.out << draft.out;
    step({"monitor", "run", "monitor-designers"});
    // The feed of that monitor by its id as a word: the post it kept, and no other monitor's.
    step({"monitor", "create", "--name", "Other", "--find", "something else"});
    const auto feed = step({"monitor", "feed", "monitor-designers", "--json"});
    const auto cards = CoreJSON::tryDecode<MonitorFeedResult>(feed.out);
    ASSERT_TRUE(cards) << feed.out;
    ASSERT_EQ(cards->cards.size(), 1u) << feed.out;
    EXPECT_EQ(feed.out,
              step({"monitor", "feed", "--monitor-id", "monitor-designers", "--json"}).out);
    EXPECT_NE(feed.out.find(fit), std::string::npos);
    EXPECT_EQ(step({"monitor", "feed", "monitor-other", "--json"}).out.find(fit),
              std::string::npos);
    step({"monitor", "star", fit});
    const auto inbox = step({"leads", "inbox"});
    EXPECT_TRUE(inbox.out.starts_with("leads: 1 ")) << inbox.out;
    const auto csv = step({"leads", "export", "--format", "csv"});
    EXPECT_NE(csv.out.find(fit), std::string::npos) << csv.out;
}

// The log lines a run writes: in the log file always; on standard error off a terminal, where
// scripts may read them, and on a terminal only when asked for.
TEST(FirstSession, OnATerminalTheLogStaysInItsFileUnlessAskedFor) {
    TemporaryHome home;
    FakeGrok fake(home.base() / "fake");
    FakeGrok::install(home.home() / ".local" / "bin");
    FakeJudgeService judge;
    judge.useModel("looking for");
    const std::string answer =
        R"({"posts":[{"handle":"@alice","accountId":"111","text":"looking for a designer","url":"https://x.com/alice/status/)" +
        freshPostId(600) + R"("}],"sampled":1})";
    const auto env = programEnvironment(
        home, fake,
        {{"ACP_PEER_ANSWERS", boost::json::serialize(boost::json::array{answer.c_str()})},
         {"ACP_PEER_SCENARIO", "turn"},
         {"QUARRY_JUDGE_ENDPOINT", judge.baseURL() + "/"}});
    ASSERT_EQ(runQuarryctl(env, {"monitor", "create", "Designers", "designers"}).status, 0);
    const Words run{"monitor", "run", "monitor-designers"};
    const auto logLines = [](const std::string& text) {
        std::size_t count = 0;
        for (auto line : outputLines(text)) {
            // A line on a terminal may start by clearing a progress line.
            if (const auto cleared = line.rfind("\x1b[K"); cleared != std::string::npos)
                line.erase(0, cleared + 3);
            if (line.size() > 24 && line[4] == '-' && line[10] == 'T' && line[23] == 'Z') ++count;
        }
        return count;
    };
    const auto piped = runQuarryctl(env, run);
    EXPECT_EQ(piped.status, 0) << piped.err;
    EXPECT_GT(logLines(piped.err), 0u) << piped.err;
    const auto quiet = runOnTerminal(env, run, 80);
    EXPECT_EQ(quiet.status, 0) << quiet.text;
    EXPECT_EQ(logLines(quiet.text), 0u) << quiet.text;
    EXPECT_NE(quiet.text.find("run monitor-run-monitor-designers-"), std::string::npos)
        << quiet.text;
    auto verbose = run;
    verbose.push_back("--verbose");
    EXPECT_GT(logLines(runOnTerminal(env, verbose, 80).text), 0u);
    EXPECT_GT(logLines(runOnTerminal(env.with("QUARRY_DEBUG", "1"), run, 80).text), 0u);
    auto quieter = run;
    quieter.insert(quieter.begin(), "--quiet");
    EXPECT_EQ(logLines(runQuarryctl(env, quieter).err), 0u);
    std::ifstream file(home.root() / "Logs" / "quarry.log");
    const std::string logged((std::istreambuf_iterator<char>(file)), {});
    EXPECT_GT(logLines(logged), logLines(piped.err)) << "every run's lines are in the file";
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry::testing
