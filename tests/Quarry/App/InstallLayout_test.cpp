#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <boost/json.hpp>

#include "Quarry/App/TermsDocument.h"
#include "QuarryEngine/Platform/Files.h"
#include "QuarryEngine/Platform/QuarryPaths.h"
#include "QuarryEngine/Platform/Subprocess.h"
#include "QuarryEngine/Support/QuarryctlCLILauncher.h"
#include "tests/Quarry/support/AppProcess.h"
#include "tests/support/TemporaryHome.h"

// The build installed by `cmake --install` into a fresh prefix: where each file lands, and that
// the installed app starts from there and puts the quarryctl beside it on the user's path.
namespace quarry {
namespace {
namespace QUARRY_UNIT {

using namespace quarry::testing;
namespace fs = std::filesystem;

TEST(InstallLayout, PutsTheProgramsTermsAndDesktopEntryUnderThePrefix) {
    TemporaryHome home;
    // Not a test harness's, so that the app does its launch work.
    const auto given =
        home.programEnvironment({{"XDG_CONFIG_HOME", (home.base() / "config").string()}})
            .without("XCTestBundlePath")
            .without("XCTestConfigurationFilePath");
    const fs::path prefix = home.base() / "prefix";

    Subprocess::Options install;
    install.executable = "cmake";
    install.arguments = {"--install", fs::path(QUARRY_TEST_BINARY_DIR).parent_path().string(),
                         "--prefix", prefix.string()};
    const auto installed = Subprocess::run(install);
    ASSERT_TRUE(installed.succeeded()) << installed.standardOutput << installed.standardError;

    for (const char* program : {"bin/Quarry", "bin/quarryctl"})
        EXPECT_TRUE(Files::isExecutableFile(prefix / program)) << program;
    EXPECT_EQ(Files::read(prefix / "bin" / "quarryctl").bytes, Files::read(QUARRYCTL_PATH).bytes);
    EXPECT_EQ(Files::read(prefix / "share" / "quarry" / "terms.md").bytes,
              std::string(termsMarkdown) + "\n");
    EXPECT_TRUE(fs::is_regular_file(prefix / "share/icons/hicolor/scalable/apps/quarry.svg"));
    // Where each shell and man look, written by the installed program itself.
    for (const char* file :
         {"share/bash-completion/completions/quarryctl", "share/zsh/vendor-completions/_quarryctl",
          "share/fish/vendor_completions.d/quarryctl.fish", "share/man/man1/quarryctl.1.gz"})
        EXPECT_GT(Files::read(prefix / file).bytes.size(), 100u) << file;
    const auto entry = Files::read(prefix / "share/applications/com.quarry.Quarry.desktop").bytes;
    EXPECT_NE(entry.find("\nExec=" + (prefix / "bin" / "Quarry").string() + "\n"),
              std::string::npos)
        << entry;
    EXPECT_NE(entry.find("\nIcon=quarry\n"), std::string::npos) << entry;
    // The bus starts the installed app by its name.
    EXPECT_NE(entry.find("\nDBusActivatable=true\n"), std::string::npos) << entry;
    EXPECT_EQ(Files::read(prefix / "share/dbus-1/services/com.quarry.Quarry.service").bytes,
              "[D-BUS Service]\nName=com.quarry.Quarry\nExec=" +
                  (prefix / "bin" / "Quarry").string() + "\n");
    EXPECT_EQ(Files::read(prefix / "share/dbus-1/services/com.quarry.Quarry.Notices.service").bytes,
              "[D-BUS Service]\nName=com.quarry.Quarry.Notices\nExec=" +
                  (prefix / "bin" / "Quarry").string() + " --notice-relay\n");
    EXPECT_EQ(QuarryctlCLILauncher::locateBundledBinary(prefix / "bin" / "Quarry"),
              prefix / "bin" / "quarryctl");

    // The installed app starts, installs the launcher from beside itself and starts its updater,
    // which has no update source here.
    const auto dump =
        firstWindowDump(given, {}, home.base() / "dump.json", (prefix / "bin" / "Quarry").string());
    ASSERT_FALSE(dump.empty());
    EXPECT_EQ(boost::json::parse(dump).at("windows").at(0).at("title"), "Quarry");
    EXPECT_EQ(Files::read(QuarryctlCLILauncher::launcherPath(home.environment())).bytes,
              Files::read(prefix / "bin" / "quarryctl").bytes);
    // Each program loads the time-zone module kept beside its own bin folder: the installed
    // one from the prefix, the launcher's copy from beside ~/.local/bin.
    const fs::path module = fs::path("lib") / "quarry" / "modules" / "libquarry-zones.so";
    EXPECT_EQ(
        Files::read(QuarryctlCLILauncher::binDirectory(home.environment()).parent_path() / module)
            .bytes,
        Files::read(prefix / module).bytes);
    for (const fs::path& program :
         {prefix / "bin" / "quarryctl",
          fs::path(QuarryctlCLILauncher::launcherPath(home.environment()))}) {
        const fs::path log = home.base() / ("loader-" + program.parent_path().filename().string());
        Subprocess::Options run;
        run.executable = program.string();
        run.arguments = {"run", "schedule", "search", "--at", "08:00"};
        run.environment =
            headless(given.with("LD_DEBUG", "files").with("LD_DEBUG_OUTPUT", log.string()));
        const auto ran = Subprocess::run(run);
        EXPECT_TRUE(ran.succeeded()) << program << ran.standardError;
        std::string loaded;
        for (const auto& entry : fs::directory_iterator(home.base()))
            if (entry.path().filename().string().starts_with(log.filename().string()))
                loaded += Files::read(entry.path()).bytes;
        // Found through the program's RUNPATH, $ORIGIN/../lib/quarry/modules, as the loader
        // spells it.
        const fs::path expected = program.parent_path() / ".." / module;
        EXPECT_NE(loaded.find("file=" + expected.string()), std::string::npos) << program;
    }
    EXPECT_EQ(logMessages(home.root(), "UpdateManager"),
              std::vector<std::string>{
                  "Quarry: the updater failed to start — No update source is configured."});
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry
