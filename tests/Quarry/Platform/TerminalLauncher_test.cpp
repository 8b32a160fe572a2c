#include <gtest/gtest.h>

#include "Quarry/Platform/TerminalLauncher.h"
#include "QuarryEngine/Platform/Files.h"
#include "tests/Quarry/AppTestSupport.h"
#include "tests/support/TemporaryHome.h"

namespace quarry {
namespace {
namespace QUARRY_UNIT {

TEST(TerminalLauncher, OpensTheTerminalTheUserNamedElseTheDesktopsAndSaysWhenThereIsNone) {
    testing::TemporaryHome home;
    const auto bin = home.base() / "bin";
    const auto opened = home.base() / "opened.txt";
    // Terminals that only record which of them was started, and in which environment.
    testing::writeScript(bin / "my-terminal",
                         "echo mine \"$QUARRY_HOME\" >>" + opened.string() + "\n");
    testing::writeScript(bin / "x-terminal-emulator", "echo default >>" + opened.string() + "\n");
    const auto environment = home.environment().with("PATH", bin.string());
    const auto started = [&](const std::string& which) {
        return testing::waitUntil(
            [&] { return Files::read(opened).bytes.find(which) != std::string::npos; });
    };

    EXPECT_TRUE(openTerminalEmulator(environment.with("TERMINAL", "my-terminal")));
    EXPECT_TRUE(started("mine " + home.root().string()));
    // A command line in the variable is not a program: the default one opens instead.
    EXPECT_TRUE(openTerminalEmulator(
        environment.with("TERMINAL", "my-terminal; touch " + (home.base() / "ran").string())));
    EXPECT_TRUE(started("default"));
    EXPECT_FALSE(std::filesystem::exists(home.base() / "ran"));

    EXPECT_FALSE(
        openTerminalEmulator(home.environment().with("PATH", (home.base() / "empty").string())));
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry
