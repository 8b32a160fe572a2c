#include <gtest/gtest.h>

#include "Quarry/Platform/TerminalLauncher.h"
#include "QuarryEngine/Platform/Files.h"
#include "tests/Quarry/AppTestSupport.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/TemporaryHome.h"

namespace quarry {
namespace {
namespace QUARRY_UNIT {

TEST(TerminalLauncher, OpensTheTerminalTheUserNamedElseTheDesktopsAndSaysWhenThereIsNone) {
    testing::TemporaryHome home;
    testing::ScopedEnvironment env;
    const auto bin = home.base() / "bin";
    const auto opened = home.base() / "opened.txt";
    // Terminals that only record which of them was started.
    testing::writeScript(bin / "my-terminal", "echo mine >>" + opened.string() + "\n");
    testing::writeScript(bin / "x-terminal-emulator", "echo default >>" + opened.string() + "\n");
    env.set("PATH", bin.string());
    const auto started = [&](const char* which) {
        return testing::waitUntil(
            [&] { return Files::read(opened).bytes.find(which) != std::string::npos; });
    };

    env.set("TERMINAL", "my-terminal");
    EXPECT_TRUE(openTerminalEmulator());
    EXPECT_TRUE(started("mine"));
    // A command line in the variable is not a program: the default one opens instead.
    env.set("TERMINAL", "my-terminal; touch " + (home.base() / "ran").string());
    EXPECT_TRUE(openTerminalEmulator());
    EXPECT_TRUE(started("default"));
    EXPECT_FALSE(std::filesystem::exists(home.base() / "ran"));

    env.set("PATH", (home.base() / "empty").string());
    env.unset("TERMINAL");
    EXPECT_FALSE(openTerminalEmulator());
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry
