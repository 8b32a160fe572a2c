#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "QuarryEngine/Platform/Subprocess.h"
#include "tests/cli/CLIProcess.h"
#include "tests/support/TemporaryHome.h"

namespace quarry::testing {
namespace {
namespace QUARRY_UNIT {

namespace fs = std::filesystem;

// `make run ARGS=...` with a build and a dependency step that talk on standard output (as cmake
// and the installer do): standard output holds exactly what the program printed, so that it can
// be piped into jq.
TEST(MakeRun, StandardOutputHoldsOnlyTheProgramsOutput) {
    TemporaryHome home;
    const fs::path noisy = home.base() / "noisy";
    std::ofstream(noisy) << "#!/bin/sh\necho \"building $*\"\n";
    fs::permissions(noisy, fs::perms(0755));

    Subprocess::Options options;
    options.executable = "make";
    options.arguments = {"-C",
                         QUARRY_SOURCE_DIR,
                         "--no-print-directory",
                         "run",
                         "ARGS=monitor list --json",
                         "CMAKE=" + noisy.string(),
                         "DEPS=" + noisy.string(),
                         std::string("QUARRYCTL=") + QUARRYCTL_PATH};
    options.environment = childEnvironment(home.programEnvironment());
    Subprocess::RunOptions run;
    run.timeout = std::chrono::seconds(120);
    const auto made = Subprocess::run(options, run);
    EXPECT_EQ(made.exit.exitCode, 0) << made.standardError;

    const auto direct = runQuarryctl(home.programEnvironment(), {"monitor", "list", "--json"});
    ASSERT_EQ(direct.status, 0);
    EXPECT_EQ(made.standardOutput, direct.out);
    EXPECT_NE(made.standardError.find("building --build --preset release"), std::string::npos)
        << made.standardError;
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry::testing
