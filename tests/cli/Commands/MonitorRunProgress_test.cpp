#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <boost/json.hpp>

#include "tests/cli/CLIProcess.h"
#include "tests/cli/TerminalRun.h"
#include "tests/support/FakeGrok.h"
#include "tests/support/FakeJudgeService.h"
#include "tests/support/FreshPosts.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/TemporaryHome.h"

namespace quarry::testing {
namespace {
namespace QUARRY_UNIT {

// A run over the fake Grok CLI and judge service shows one progress line on a terminal's
// standard error, rewritten in place and cleared before the result; through a pipe, or with
// --json, there is none.
TEST(MonitorRunProgress, AProgressLineOnlyOnATerminal) {
    TemporaryHome home;
    ScopedEnvironment env;
    FakeGrok fake(home.base() / "fake");
    FakeGrok::install(home.home() / ".local" / "bin");
    FakeJudgeService judge;
    judge.useModel("looking for");
    const std::string answer =
        R"({"posts":[{"handle":"@alice","accountId":"111","text":"looking for a designer","url":"https://x.com/alice/status/)" +
        freshPostId(600) + R"("}],"sampled":1})";
    env.set("ACP_PEER_ANSWERS",
            boost::json::serialize(boost::json::array{answer.c_str(), answer.c_str(),
                                                      answer.c_str(), answer.c_str()}));
    env.set("ACP_PEER_SCENARIO", "turn");
    env.set("QUARRY_JUDGE_ENDPOINT", judge.baseURL() + "/");
    env.set("QUARRY_REPLY_ENDPOINT", "");
    ASSERT_EQ(runQuarryctl(
                  {"monitor", "create", "Designers", "hiring designers", "--operators", "designer"})
                  .status,
              0);

    const auto shown = runOnTerminal({"monitor", "run", "monitor-designers"}, 120);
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

    const auto piped = runQuarryctl({"monitor", "run", "monitor-designers"});
    EXPECT_EQ(piped.status, 0);
    EXPECT_EQ(piped.err.find('\r'), std::string::npos) << piped.err;
    EXPECT_EQ(piped.err.find("monitor run monitor-designers:"), std::string::npos);
    const auto json = runOnTerminal({"monitor", "run", "monitor-designers", "--json"}, 120);
    EXPECT_EQ(json.text.find("monitor run monitor-designers:"), std::string::npos) << json.text;
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry::testing
