#include <gtest/gtest.h>

#include "QuarryCore/JSON/JSONParser.h"
#include "cli/QuarryCLI.h"
#include "tests/cli/CLIProcess.h"
#include "tests/support/TemporaryHome.h"

namespace quarry::testing {
namespace {
namespace QUARRY_UNIT {

std::string usage() {
    return QuarryCLI::usageText() + "\n";
}

TEST(CommandDispatch, HelpAndUnknownCommands) {
    TemporaryHome home;
    const auto env = home.programEnvironment();
    struct Case {
        std::vector<std::string> words;
        int status;
        std::string err;
    };
    const std::vector<Case> cases{
        {{}, 0, ""},
        {{"help"}, 0, ""},
        {{"--help"}, 0, ""},
        {{"-h"}, 0, ""},
        {{"help", "topics"}, 0, ""},
        {{"frobnicate", "--json"}, 2, "unknown command: frobnicate\n"},
        {{"dev"}, 2, "unknown command: dev\n"},
        {{"dev", "nothing"}, 2, "unknown command: dev\n"},
        {{"run"}, 2, "unknown command: run\n"},
        {{"grok", "nope"}, 2, "unknown command: grok\n"},
        {{"credentials"}, 2, "unknown command: credentials\n"},
        {{"judge"}, 2, "unknown command: judge\n"},
        {{"backend"}, 2, "unknown command: backend\n"},
        {{"app", "x"}, 2, "unknown command: app\n"},
        {{""}, 2, "unknown command: \n"},
    };
    for (const auto& c : cases) {
        const auto run = runQuarryctl(env, c.words);
        const auto label = c.words.empty() ? std::string("(none)") : c.words.front();
        EXPECT_EQ(run.status, c.status) << label;
        EXPECT_EQ(run.out, usage()) << label;
        EXPECT_EQ(run.err, c.err) << label;
    }
}

// A word that is not UTF-8 is named by its place, with its bad bytes shown as U+FFFD.
TEST(CommandDispatch, ArgumentsThatAreNotUTF8AreUsageErrors) {
    TemporaryHome home;
    const auto env = home.programEnvironment();
    expectCommandRows(
        env, {
                 {{"monitor", "list", "--name", "caf\xff"},
                  2,
                  "",
                  "CLI_USAGE_ERROR: Argument 4 is not valid UTF-8: caf\uFFFD\n"},
                 {{"\xc3"}, 2, "", "CLI_USAGE_ERROR: Argument 1 is not valid UTF-8: \uFFFD\n"},
             });
    expectJSONFailure(env,
                      {"leads", "inbox", "--json", "--query",
                       "a\xed\xa0\x80"
                       "b"},
                      2, "CLI_USAGE_ERROR", "Argument 5 is not valid UTF-8: a\uFFFD\uFFFD\uFFFDb");
}

TEST(CommandDispatch, TheUsageTextHasItsSixtySevenLines) {
    const auto& text = QuarryCLI::usageText();
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 66);
    EXPECT_EQ(text.substr(0, text.find('\n')), "quarryctl - Quarry CLI foundation");
    EXPECT_NE(
        text.find(
            "\n  mcp                                                       run MCP stdio server\n"),
        std::string::npos);
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry::testing
