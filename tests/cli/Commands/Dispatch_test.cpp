/*
 * Checks how quarryctl reports command-line words that are not valid UTF-8, and pins the line
 * count and two lines of its usage text, which is read directly from QuarryCLI.
 */
#include <gtest/gtest.h>

#include "QuarryCore/JSON/JSONParser.h"
#include "cli/QuarryCLI.h"
#include "tests/cli/CLIProcess.h"
#include "tests/support/TemporaryHome.h"

namespace quarry::testing {
namespace {
namespace QUARRY_UNIT {

// A word that is not UTF-8 is named by its place, with its bad bytes shown as U+FFFD.
TEST(CommandDispatch, ArgumentsThatAreNotUTF8AreUsageErrors) {
    TemporaryHome home;
    const auto env = home.programEnvironment();
    // Places count from 1 after the program name, so in the first row the value of `--name` is
    // argument 4. A lone "\xc3" starts a sequence that never finishes.
    expectCommandRows(
        env, {
                 {{"monitor", "list", "--name", "caf\xff"},
                  2,
                  "",
                  usageFailure("Argument 4 is not valid UTF-8: caf\uFFFD", "monitor list")},
                 {{"\xc3"},
                  2,
                  "",
                  "error: CLI_USAGE_ERROR: Argument 1 is not valid UTF-8: \uFFFD\nrun `quarryctl "
                  "help <command>` for what a command takes\n"},
             });
    // These three bytes encode a surrogate, which UTF-8 forbids, and each becomes its own U+FFFD.
    // The literal is split because "\x80b" would read the b as another hex digit.
    expectJSONFailure(env,
                      {"leads", "inbox", "--json", "--query",
                       "a\xed\xa0\x80"
                       "b"},
                      2, "CLI_USAGE_ERROR", "Argument 5 is not valid UTF-8: a\uFFFD\uFFFD\uFFFDb");
}

TEST(CommandDispatch, TheUsageTextHasItsSixtyEightLines) {
    const auto& text = QuarryCLI::usageText();
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 67);
    EXPECT_EQ(text.substr(0, text.find('\n')), "quarryctl - Quarry CLI foundation");
    EXPECT_NE(
        text.find(
            "\n  mcp                                                       run MCP stdio server\n"),
        std::string::npos);
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry::testing
