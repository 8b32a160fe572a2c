#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "QuarryCore/Environment/QuarryEnvironment.h"
#include "tests/support/ScopedEnvironment.h"

namespace quarry {
namespace {
namespace QUARRY_UNIT {

TEST(QuarryEnvironment, AnswersFromTheVariablesItWasMadeWith) {
    const QuarryEnvironment env({{"HOME", "/h"}, {"EMPTY", ""}, {"QUARRY_DEBUG", "1"}});
    struct Case {
        std::string name;
        std::optional<std::string> value, nonEmpty;
    };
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
    EXPECT_EQ(changed.block(), (std::vector<std::string>{"A=9", "C=3"}));
    EXPECT_EQ(base.block(), (std::vector<std::string>{"A=1", "B=2"}));
}

TEST(QuarryEnvironment, TheClockIsTheOneHandedIn) {
    const auto at = Timestamp::fromSeconds(1'700'000'000);
    const auto env = QuarryEnvironment().withClock([at] { return at; });
    EXPECT_EQ(env.now(), at);
    EXPECT_EQ(env.with("X", "1").now(), at);
    EXPECT_GT(QuarryEnvironment().now(), at);
}

TEST(QuarryEnvironment, TheProcessSnapshotStaysWhileTheLiveViewFollows) {
    testing::ScopedEnvironment scoped;
    scoped.set("QUARRY_ENVIRONMENT_TEST", "before");
    const auto snapshot = QuarryEnvironment::fromProcess();
    const auto live = QuarryEnvironment::live();
    scoped.set("QUARRY_ENVIRONMENT_TEST", "after");
    EXPECT_EQ(snapshot.value("QUARRY_ENVIRONMENT_TEST"), "before");
    EXPECT_EQ(live.value("QUARRY_ENVIRONMENT_TEST"), "after");
    scoped.unset("QUARRY_ENVIRONMENT_TEST");
    EXPECT_EQ(live.value("QUARRY_ENVIRONMENT_TEST"), std::nullopt);
    EXPECT_EQ(snapshot.variables().count("QUARRY_ENVIRONMENT_TEST"), 1u);
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry
