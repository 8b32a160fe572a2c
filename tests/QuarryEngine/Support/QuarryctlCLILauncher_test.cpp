#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "QuarryEngine/Platform/Files.h"
#include "QuarryEngine/Support/QuarryctlCLILauncher.h"
#include "tests/support/TemporaryHome.h"

namespace quarry {
namespace {
namespace QUARRY_UNIT {
namespace fs = std::filesystem;

class LauncherTest : public ::testing::Test {
protected:
    void SetUp() override {
        app = temp.base() / "Quarry" / "bin" / "Quarry";
        fs::create_directories(app.parent_path());
        ASSERT_TRUE(Files::writeAtomically(app, "app", 0755));
    }
    void put(const fs::path& path, const std::string& bytes, mode_t mode = 0755) {
        fs::create_directories(path.parent_path());
        ASSERT_TRUE(Files::writeAtomically(path, bytes, mode));
    }
    fs::path launcher() const { return temp.home() / ".local" / "bin" / "quarryctl"; }

    testing::TemporaryHome temp;
    // HOME and QUARRY_HOME only: no QUARRYCTL_PATH or SRCROOT.
    const QuarryEnvironment environment = temp.environment();
    fs::path app;
};

mode_t modeOf(const fs::path& p) {
    struct stat st {};
    ::lstat(p.c_str(), &st);
    return st.st_mode;
}

TEST_F(LauncherTest, InstallsTheProgramBesideTheAppAsARegularFile) {
    put(app.parent_path() / "quarryctl", "program v1");
    EXPECT_EQ(QuarryctlCLILauncher::launcherPath(environment), launcher());
    EXPECT_TRUE(QuarryctlCLILauncher::ensureInstalled(environment, app));
    EXPECT_TRUE(S_ISREG(modeOf(launcher())));
    EXPECT_EQ(modeOf(launcher()) & 07777, 0755u);
    EXPECT_EQ(Files::read(launcher()).bytes, "program v1");
    EXPECT_EQ(QuarryctlCLILauncher::installedLauncherPath(environment), launcher().string());
    // Nothing but the launcher is left in the folder.
    EXPECT_EQ(
        std::distance(fs::directory_iterator(launcher().parent_path()), fs::directory_iterator()),
        1);
}

TEST_F(LauncherTest, FindsTheProgramInTheLibexecFolder) {
    put(app.parent_path().parent_path() / "libexec" / "quarry" / "quarryctl", "helper copy");
    EXPECT_TRUE(QuarryctlCLILauncher::ensureInstalled(environment, app));
    EXPECT_EQ(Files::read(launcher()).bytes, "helper copy");
}

TEST_F(LauncherTest, ReplacesASymbolicLinkWithoutWritingThroughIt) {
    put(app.parent_path() / "quarryctl", "new program");
    fs::create_directories(launcher().parent_path());
    fs::create_symlink(temp.base() / "gone", launcher());
    EXPECT_TRUE(QuarryctlCLILauncher::ensureInstalled(environment, app));
    EXPECT_TRUE(S_ISREG(modeOf(launcher())));
    EXPECT_FALSE(fs::exists(temp.base() / "gone"));

    const fs::path target = temp.base() / "someone-elses-file";
    put(target, "keep me", 0644);
    fs::remove(launcher());
    fs::create_symlink(target, launcher());
    EXPECT_TRUE(QuarryctlCLILauncher::ensureInstalled(environment, app));
    EXPECT_EQ(Files::read(target).bytes, "keep me");
    EXPECT_EQ(Files::read(launcher()).bytes, "new program");
}

// The old launcher is never removed first: at every moment the path holds a whole program,
// and a process that has the old one open keeps reading the old bytes.
TEST_F(LauncherTest, ReplacingTheLauncherNeverLeavesItMissingOrHalfWritten) {
    const std::string v1(200000, '1'), v2(200000, '2');
    put(temp.base() / "v1" / "quarryctl", v1);
    put(temp.base() / "v2" / "quarryctl", v2);
    ASSERT_TRUE(QuarryctlCLILauncher::install(temp.base() / "v1" / "quarryctl", environment));
    int openOld = ::open(launcher().c_str(), O_RDONLY);

    std::atomic<bool> done{false};
    std::atomic<int> bad{0};
    std::thread watcher([&] {
        while (!done) {
            auto read = Files::read(launcher());
            if (!read.ok() || (read.bytes != v1 && read.bytes != v2)) ++bad;
        }
    });
    for (int i = 0; i < 40; ++i)
        ASSERT_TRUE(QuarryctlCLILauncher::install(temp.base() / (i % 2 ? "v1" : "v2") / "quarryctl",
                                                  environment));
    done = true;
    watcher.join();
    EXPECT_EQ(bad.load(), 0);

    std::string old(v1.size(), '\0');
    EXPECT_EQ(::pread(openOld, old.data(), old.size(), 0), static_cast<ssize_t>(v1.size()));
    EXPECT_EQ(old, v1);
    ::close(openOld);
}

TEST_F(LauncherTest, NothingToInstallChangesNothing) {
    put(temp.base() / "not-executable", "x", 0644);
    for (const char* named : {static_cast<const char*>(nullptr), "", "not-executable"}) {
        const auto given =
            !named ? environment
                   : environment.with("QUARRYCTL_PATH",
                                      *named ? (temp.base() / named).string() : std::string());
        EXPECT_FALSE(QuarryctlCLILauncher::ensureInstalled(given, app));
        EXPECT_FALSE(fs::exists(temp.home() / ".local"));
        EXPECT_FALSE(QuarryctlCLILauncher::installedLauncherPath(given));
    }
    // A folder at the launcher path is left alone and the install fails.
    put(app.parent_path() / "quarryctl", "program");
    fs::create_directories(launcher() / "inside");
    EXPECT_FALSE(QuarryctlCLILauncher::ensureInstalled(environment, app));
    EXPECT_TRUE(fs::is_directory(launcher() / "inside"));
    EXPECT_FALSE(QuarryctlCLILauncher::installedLauncherPath(environment));
}

TEST_F(LauncherTest, QuarryctlPathWinsWhenNothingShipsWithTheApp) {
    // A source checkout above the app is not built when QUARRYCTL_PATH names a program.
    put(temp.base() / "QuarryCore" / "CMakeLists.txt", "# checkout");
    put(temp.base() / "dev" / "quarryctl", "dev build");
    const auto named =
        environment.with("QUARRYCTL_PATH", (temp.base() / "dev" / "quarryctl").string());
    EXPECT_EQ(QuarryctlCLILauncher::locatePackageDirectory(app, named), temp.base());
    EXPECT_TRUE(QuarryctlCLILauncher::ensureInstalled(named, app));
    EXPECT_EQ(Files::read(launcher()).bytes, "dev build");
    EXPECT_FALSE(fs::exists(temp.base() / "build"));
}

TEST_F(LauncherTest, PackageLookupStopsAfterEightFoldersAndFallsBackToSrcroot) {
    fs::path deep = temp.base() / "a" / "b" / "c" / "d" / "e" / "f" / "g" / "h" / "Quarry";
    put(temp.base() / "QuarryCore" / "CMakeLists.txt", "# checkout");
    // temp.base() is the 9th folder from the app's folder: too far.
    EXPECT_FALSE(QuarryctlCLILauncher::locatePackageDirectory(deep, environment));
    EXPECT_EQ(QuarryctlCLILauncher::locatePackageDirectory(temp.base() / "a/b/c/d/e/f/g/Quarry",
                                                           environment),
              temp.base());
    fs::create_directories(temp.base() / "Apps" / "Quarry");
    auto viaSrcroot = QuarryctlCLILauncher::locatePackageDirectory(
        deep, environment.with("SRCROOT", (temp.base() / "Apps" / "Quarry").string()));
    ASSERT_TRUE(viaSrcroot);
    EXPECT_EQ(fs::weakly_canonical(*viaSrcroot), fs::weakly_canonical(temp.base()));
}

TEST_F(LauncherTest, InstalledPathNeedsAnExecutableFile) {
    put(launcher(), "x", 0644);
    EXPECT_FALSE(QuarryctlCLILauncher::installedLauncherPath(environment));
    ::chmod(launcher().c_str(), 0755);
    EXPECT_EQ(QuarryctlCLILauncher::installedLauncherPath(environment), launcher().string());
}

// What an older build's copies hold: an ELF header and the strings every build carries.
const std::string oldProgram = std::string("\x7f"
                                           "ELF") +
                               " schema://qry/mcp-hello.v2.json";
const std::string oldModule = std::string("\x7f"
                                          "ELF") +
                              " quarry_zone_named";

TEST_F(LauncherTest, APackageManagedPrefixCopiesNothingAndCallersNameThePackagedProgram) {
    // The installed tree says a package manager owns it.
    put(app.parent_path() / "quarryctl", oldProgram);
    put(app.parent_path().parent_path() / QuarryctlCLILauncher::packageManagerMarker, "dpkg\n",
        0644);
    EXPECT_TRUE(QuarryctlCLILauncher::packageManaged(app));
    EXPECT_FALSE(QuarryctlCLILauncher::packageManaged(temp.base() / "bin" / "Quarry"));
    EXPECT_TRUE(QuarryctlCLILauncher::packageManaged("/usr/bin/Quarry"));
    EXPECT_FALSE(QuarryctlCLILauncher::packageManaged("/usr/local/bin/Quarry"));

    std::vector<std::string> notes;
    EXPECT_TRUE(QuarryctlCLILauncher::ensureInstalled(environment, app, &notes));
    EXPECT_FALSE(fs::exists(fs::symlink_status(launcher())));
    EXPECT_FALSE(fs::exists(temp.home() / ".local" / "lib"));
    EXPECT_EQ(notes, std::vector<std::string>{});
    EXPECT_EQ(QuarryctlCLILauncher::installedLauncherPath(environment, app),
              (app.parent_path() / "quarryctl").string());
}

TEST_F(LauncherTest, APackageManagedPrefixRetiresOnlyTheCopiesAnOlderBuildMade) {
    const fs::path packaged = app.parent_path() / "quarryctl";
    put(packaged, oldProgram);
    put(app.parent_path().parent_path() / QuarryctlCLILauncher::packageManagerMarker, "dpkg\n",
        0644);
    const fs::path lib = temp.home() / ".local" / "lib" / "quarry";
    struct Case {
        const char* name;
        std::string launcherBytes;
        bool replaced;
    };
    for (const Case& c : std::vector<Case>{
             {"an older build's copy", oldProgram, true},
             {"the user's own script", "#!/bin/sh\n# schema://qry/mcp-hello\nexec true\n", false},
             {"another program",
              std::string("\x7f"
                          "ELF") +
                  " something else",
              false},
         }) {
        SCOPED_TRACE(c.name);
        fs::remove_all(temp.home() / ".local");
        put(launcher(), c.launcherBytes);
        put(lib / "libquarry-zones.so", oldModule, 0644);
        put(lib / "modules" / "libquarry-zones.so", oldModule, 0644);
        std::vector<std::string> notes;
        ASSERT_TRUE(QuarryctlCLILauncher::ensureInstalled(environment, app, &notes));
        if (c.replaced) {
            ASSERT_TRUE(fs::is_symlink(launcher()));
            EXPECT_EQ(fs::read_symlink(launcher()), packaged);
            ASSERT_EQ(notes.size(), 3u);
            EXPECT_EQ(notes[0], "replaced the quarryctl an older build copied to " +
                                    launcher().string() + " with a link to " + packaged.string());
        } else {
            EXPECT_EQ(Files::read(launcher()).bytes, c.launcherBytes);
            EXPECT_EQ(notes.size(), 2u);
        }
        // Our modules go, and their folders with them; nothing is left to hide the packaged one.
        EXPECT_FALSE(fs::exists(lib));
        // A second start changes nothing more.
        notes.clear();
        ASSERT_TRUE(QuarryctlCLILauncher::ensureInstalled(environment, app, &notes));
        EXPECT_EQ(notes, std::vector<std::string>{});
    }
    // A module the user put there (not ours) stays, and so does its folder.
    fs::remove_all(temp.home() / ".local");
    put(lib / "libquarry-zones.so", "my own", 0644);
    std::vector<std::string> notes;
    ASSERT_TRUE(QuarryctlCLILauncher::ensureInstalled(environment, app, &notes));
    EXPECT_EQ(Files::read(lib / "libquarry-zones.so").bytes, "my own");
    EXPECT_EQ(notes, std::vector<std::string>{});
    // So does an empty folder of that name that held nothing of ours.
    fs::remove(lib / "libquarry-zones.so");
    ASSERT_TRUE(QuarryctlCLILauncher::ensureInstalled(environment, app, &notes));
    EXPECT_TRUE(fs::is_directory(lib));
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry
