/*
 * Tests an environment object that answers from the variables and the clock it was given. Changing
 * it makes a copy, which keeps the clock and leaves the original alone. The last test starts a
 * helper process with such an environment, lets it print what fromProcess finds there and compares
 * the output with what was handed over.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "QuarryCore/Environment/QuarryEnvironment.h"
#include "QuarryEngine/Platform/Subprocess.h"
#include "tests/support/HelperProcess.h"

namespace quarry {
namespace {
namespace QUARRY_UNIT {

TEST(QuarryEnvironment, AnswersFromTheVariablesItWasMadeWith) {
    const QuarryEnvironment env({{"HOME", "/h"}, {"EMPTY", ""}, {"QUARRY_DEBUG", "1"}});
    struct Case {
        std::string name;
        std::optional<std::string> value, nonEmpty;
    };
    // A variable set to the empty string counts as present: value and has report it, and only
    // nonEmpty treats it like a missing one.
    const std::vector<Case> cases = {
        {"HOME", "/h", "/h"},
        {"EMPTY", "", std::nullopt},
        {"MISSING", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(env.value(c.name), c.value);
        EXPECT_EQ(env.nonEmpty(c.name), c.nonEmpty);
        EXPECT_EQ(env.has(c.name), c.value.has_value());
    }
    EXPECT_EQ(env.home(), "/h");
    EXPECT_TRUE(env.debug());
    EXPECT_FALSE(QuarryEnvironment({{"QUARRY_DEBUG", "yes"}}).debug());
    EXPECT_EQ(QuarryEnvironment().quarryHome(), std::nullopt);
}

TEST(QuarryEnvironment, ChangedCopiesLeaveTheOriginalAlone) {
    const QuarryEnvironment base({{"A", "1"}, {"B", "2"}});
    const auto changed = base.with("A", "9").with("C", "3").without("B");
    // Setting an existing name replaces its entry, so the block holds a single A line.
    EXPECT_EQ(changed.block(), (std::vector<std::string>{"A=9", "C=3"}));
    EXPECT_EQ(base.block(), (std::vector<std::string>{"A=1", "B=2"}));
}

TEST(QuarryEnvironment, TheClockIsTheOneHandedIn) {
    const auto at = Timestamp::fromSeconds(1'700'000'000);
    const auto env = QuarryEnvironment().withClock([at] { return at; });
    EXPECT_EQ(env.now(), at);
    EXPECT_EQ(env.with("X", "1").now(), at);
    // The fixed instant lies in the past, so an environment without a clock of its own must report
    // a later time.
    EXPECT_GT(QuarryEnvironment().now(), at);
}

QY_TEST_HELPER(printProcessEnvironment) {
    for (const auto& line : QuarryEnvironment::fromProcess().block())
        std::printf("%s\n", line.c_str());
    return 0;
}

TEST(QuarryEnvironment, AProgramReadsExactlyTheVariablesItWasStartedWith) {
    const QuarryEnvironment handed({{"QUARRY_ENVIRONMENT_TEST", "a value"}, {"EMPTY", ""}});
    const auto result = Subprocess::run(testing::helper("printProcessEnvironment", {}, handed));
    ASSERT_EQ(result.exit.exitCode, 0) << result.standardError;
    // The whole output is compared, so a variable inherited from the test process would fail here.
    // QUARRY_TEST_HELPER is the one line beyond those handed in, and it carries the helper's name.
    EXPECT_EQ(result.standardOutput, "EMPTY=\nQUARRY_ENVIRONMENT_TEST=a value\n"
                                     "QUARRY_TEST_HELPER=printProcessEnvironment\n");
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry
