#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <boost/json.hpp>

#include "QuarryEngine/Store/LeadStore.h"
#include "tests/cli/CLIProcess.h"
#include "tests/cli/TerminalRun.h"
#include "tests/support/FakeGrok.h"
#include "tests/support/FakeJudgeService.h"
#include "tests/support/FreshPosts.h"
#include "tests/support/TemporaryHome.h"

namespace quarry::testing {
namespace {
namespace QUARRY_UNIT {

// A run over the fake Grok CLI and judge service shows one progress line on a terminal's
// standard error, rewritten in place and cleared before the result; through a pipe, or with
// --json, there is none.
TEST(MonitorRunProgress, AProgressLineOnlyOnATerminal) {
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
        {{"ACP_PEER_ANSWERS", boost::json::serialize(boost::json::array{
                                  answer.c_str(), answer.c_str(), answer.c_str(), answer.c_str()})},
         {"ACP_PEER_SCENARIO", "turn"},
         {"QUARRY_JUDGE_ENDPOINT", judge.baseURL() + "/"},
         {"QUARRY_REPLY_ENDPOINT", ""}});
    ASSERT_EQ(runQuarryctl(env, {"monitor", "create", "Designers", "hiring designers",
                                 "--operators", "designer"})
                  .status,
              0);

    // Asked for, the log lines reach the terminal too (by default they stay in the log file).
    const auto shown = runOnTerminal(env.with("TERM", "xterm"),
                                     {"monitor", "run", "monitor-designers", "--verbose"}, 120);
    EXPECT_EQ(shown.status, 0) << shown.text;
    // Each redraw starts by going back to the line's start and clearing it.
    EXPECT_NE(shown.text.find("\r\x1b[Kmonitor run monitor-designers: "), std::string::npos)
        << shown.text;
    EXPECT_NE(shown.text.find(" judged \u00B7 "), std::string::npos) << shown.text;
    EXPECT_NE(shown.text.find("searches "), std::string::npos) << shown.text;
    // Cleared at the end: the result starts on a clean line.
    const auto result = shown.text.rfind("\r\x1b[Krun monitor-run-");
    EXPECT_NE(result, std::string::npos) << shown.text;
    // The run's log lines clear the progress line before they are written.
    const auto logged = shown.text.find(" [run] monitor=monitor-designers name=Designers start");
    ASSERT_NE(logged, std::string::npos) << shown.text;
    ASSERT_GE(logged, 28u);
    EXPECT_EQ(shown.text.substr(logged - 28, 4), "\r\x1b[K") << "after its 24-character time";

    const auto piped = runQuarryctl(env, {"monitor", "run", "monitor-designers"});
    EXPECT_EQ(piped.status, 0);
    EXPECT_EQ(piped.err.find('\r'), std::string::npos) << piped.err;
    EXPECT_EQ(piped.err.find("monitor run monitor-designers:"), std::string::npos);
    const auto json = runOnTerminal(env, {"monitor", "run", "monitor-designers", "--json"}, 120);
    EXPECT_EQ(json.text.find("monitor run monitor-designers:"), std::string::npos) << json.text;
    // "--quiet" on a terminal: the result and nothing else, no progress line.
    const auto quiet = runOnTerminal(env, {"--quiet", "monitor", "run", "monitor-designers"}, 120);
    EXPECT_EQ(quiet.status, 0) << quiet.text;
    EXPECT_EQ(quiet.text.find("monitor run monitor-designers:"), std::string::npos) << quiet.text;
    EXPECT_EQ(quiet.text.find('\r'), std::string::npos) << quiet.text;
    EXPECT_TRUE(quiet.text.starts_with("run monitor-run-monitor-designers-")) << quiet.text;
    // A dumb terminal would print the line's escapes as they are: it gets the result alone.
    const auto dumb =
        runOnTerminal(env.with("TERM", "dumb"), {"monitor", "run", "monitor-designers"}, 120);
    EXPECT_EQ(dumb.status, 0) << dumb.text;
    EXPECT_EQ(dumb.text.find('\x1b'), std::string::npos) << dumb.text;
    EXPECT_TRUE(dumb.text.starts_with("run monitor-run-monitor-designers-")) << dumb.text;
}

// The other long commands show the same line on a terminal and none through a pipe or with
// --json; the line is cleared before the command's own output.
TEST(MonitorRunProgress, EveryLongCommandShowsItsLineOnlyOnATerminal) {
    TemporaryHome home;
    FakeGrok fake(home.base() / "fake");
    FakeGrok::install(home.home() / ".local" / "bin");
    FakeJudgeService judge;
    judge.useModel("looking for");
    const auto env = programEnvironment(home, fake,
                                        {{"ACP_PEER_SCENARIO", "turn"},
                                         {"QUARRY_JUDGE_ENDPOINT", judge.baseURL() + "/"},
                                         {"QUARRY_REPLY_ENDPOINT", ""}});
    auto answers = [](const std::string& answer) {
        return boost::json::serialize(
            boost::json::array{answer.c_str(), answer.c_str(), answer.c_str(), answer.c_str()});
    };
    const std::string posts = answers(
        R"({"posts":[{"handle":"@alice","accountId":"111","text":"looking for a designer","url":"https://x.com/alice/status/)" +
        freshPostId(600) + R"("}],"sampled":1})");
    const std::string voice =
        answers(R"({"voice":"Short.","offer":"Widgets","styleAnchors":["Ship it."]})");
    ASSERT_EQ(runQuarryctl(env, {"monitor", "create", "Designers", "hiring designers",
                                 "--operators", "designer", "--schedule", "3h"})
                  .status,
              0);
    {
        // Made four hours ago, the three-hourly monitor is due for the pass.
        LeadStore store(home.root(), LeadStore::PreRewriteHook{}, LeadStore::ChangeNotifier([] {}));
        auto monitor = store.monitor("monitor-designers");
        ASSERT_TRUE(monitor);
        monitor->createdAt = Timestamp::now().addingSeconds(-4 * 3600);
        ASSERT_TRUE(store.saveMonitor(*monitor).ok());
    }

    struct Row {
        std::vector<std::string> words;
        std::string answers;
        std::string line;   // how the progress line starts
        std::string phase;  // a phase it shows on the way, with what it counts then
        bool searches;      // whether it counts searches
        bool judged;        // whether it counts judged posts
        std::string result; // how the command's own output starts
    };
    const std::vector<Row> rows = {
        {{"run", "start", "search: designers", "--wait"},
         posts,
         "run start search: designers: ",
         "search \u00B7 searches 1/1 \u00B7 ",
         true,
         false,
         "run "},
        {{"voice", "bootstrap", "@Alice"},
         voice,
         "voice bootstrap @alice: ",
         "Grok reads the posts \u00B7 ",
         false,
         false,
         "voice bootstrapped for @alice"},
        {{"monitor", "schedule", "fire-due"},
         posts,
         "monitor schedule fire-due: ",
         "search \u00B7 searches ",
         true,
         true,
         "fired 1 due monitor"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(commandLabel(row.words));
        const auto answering = env.with("ACP_PEER_ANSWERS", row.answers);
        const auto shown = runOnTerminal(answering, row.words, 120);
        EXPECT_EQ(shown.status, 0) << shown.text;
        const auto drawn = shown.text.find("\r\x1b[K" + row.line);
        ASSERT_NE(drawn, std::string::npos) << shown.text;
        EXPECT_EQ(shown.text.find(" \u00B7 searches ", drawn) != std::string::npos, row.searches)
            << shown.text;
        EXPECT_EQ(shown.text.find(" judged \u00B7 ", drawn) != std::string::npos, row.judged)
            << shown.text;
        EXPECT_NE(shown.text.find("\r\x1b[K" + row.line + row.phase), std::string::npos)
            << shown.text;
        // Cleared at the end, and the output after it.
        const auto cleared = shown.text.rfind("\r\x1b[K");
        EXPECT_TRUE(shown.text.substr(cleared + 4).starts_with(row.result)) << shown.text;
        EXPECT_EQ(shown.text.find(row.line, cleared), std::string::npos) << shown.text;

        const auto piped = runQuarryctl(answering, row.words);
        EXPECT_EQ(piped.status, 0) << piped.err;
        EXPECT_EQ(piped.err.find('\r'), std::string::npos) << piped.err;
        EXPECT_EQ(piped.err.find(row.line), std::string::npos) << piped.err;
        std::vector<std::string> json = row.words;
        json.push_back("--json");
        const auto quiet = runOnTerminal(answering, json, 120);
        EXPECT_EQ(quiet.text.find(row.line), std::string::npos) << quiet.text;
    }
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry::testing
