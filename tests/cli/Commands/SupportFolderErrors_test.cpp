// A write that the support folder cannot take says what and where: the path that stands in its
// way, or that the disk is full.
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/cli/CLIProcess.h"
#include "tests/support/TemporaryHome.h"

namespace quarry::testing {
namespace {
namespace QUARRY_UNIT {

namespace fs = std::filesystem;
using Words = std::vector<std::string>;

// Stream buffer iterators keep blanks and line feeds, so the text comes back byte for byte. A path
// that can't be opened gives an empty string, just as an empty file does.
std::string fileText(const fs::path& path) {
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), {}};
}

TEST(SupportFolderErrors, AFileWhereAFolderShouldBeIsNamed) {
    struct Case {
        std::string label;
        fs::path blocker; // under the support folder's parent
        Words words;
        std::string code;
    };
    TemporaryHome home;
    const fs::path root = home.root();
    const Case cases[] = {
        {"the support folder",
         root,
         {"monitor", "create", "Designers", "designers"},
         "STORAGE_LOCK_FAILED"},
        {"its Monitors folder",
         root / "Monitors",
         {"monitor", "create", "Designers", "designers"},
         "STORAGE_LOCK_FAILED"},
        {"its Settings folder",
         root / "Settings",
         {"identity", "set", "alice"},
         "STORAGE_WRITE_FAILED"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // The cases share one home, so each starts by clearing what the last one left. After the
        // first case the root itself is a plain file, and no folder could be made under it.
        fs::remove_all(root);
        // Only the parent is made. For the first case that is the folder above the root, for the
        // other two it is the root. The blocker's own path must stay free, or the next line could
        // not create a file there.
        fs::create_directories(c.blocker.parent_path());
        // The unnamed stream is closed at the end of this statement, so the text is in the file
        // before quarryctl starts.
        std::ofstream(c.blocker) << "a file";
        const auto run = runQuarryctl(home.programEnvironment(), c.words);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, "");
        EXPECT_TRUE(run.err.starts_with("error: " + c.code + ": ")) << run.err;
        // The line feed is part of the searched text: the sentence has to end its line, with the
        // blocker's full path right before it.
        EXPECT_NE(run.err.find(c.blocker.string() + " is a file where a folder should be\n"),
                  std::string::npos)
            << run.err;
        EXPECT_EQ(fileText(c.blocker), "a file") << "the file is left as it was";
    }
}

// A real full disk: a small tmpfs mounted over the support folder in a mount namespace of the
// child's own, filled before quarryctl runs. Skipped where this process may not mount.
TEST(SupportFolderErrors, AFullDiskIsSaidToBeFull) {
    TemporaryHome home;
    // The folder must exist before the fork, because the child uses it as its mount point.
    fs::create_directories(home.root());
    // Both output files lie outside the root. Under it they would land on the filled tmpfs and be
    // gone with the mount before the parent could read them.
    const fs::path out = home.base() / "out.txt";
    const fs::path err = home.base() / "err.txt";
    // The pointer lists are built before the fork, so the child allocates nothing between fork and
    // execve. They point into the strings of envText and argText, which must not change from here
    // on, and each list ends with the null that execve requires.
    std::vector<std::string> envText = home.programEnvironment().block();
    std::vector<char*> envp;
    for (auto& e : envText) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> argText{QUARRYCTL_PATH, "monitor", "create", "Designers", "designers"};
    std::vector<char*> argv;
    for (auto& a : argText) argv.push_back(a.data());
    argv.push_back(nullptr);
    const std::string root = home.root().string();
    const std::string filler = (home.root() / "filler").string();

    const pid_t child = ::fork();
    if (child == 0) {
        // The order matters: first a mount namespace of its own, then private propagation for the
        // whole tree, and only then the tmpfs. Without the second step the mount could spread back
        // to the parent's namespace. Exit status 77 tells the parent to skip. The child leaves
        // through _exit so that it runs none of the exit handlers copied from the test process.
        if (::unshare(CLONE_NEWNS) != 0 ||
            ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("tmpfs", root.c_str(), "tmpfs", 0, "size=256k") != 0)
            ::_exit(77);
        const int fill = ::open(filler.c_str(), O_WRONLY | O_CREAT, 0644);
        char block[4096] = {};
        // Writes until one fails for lack of space. At 256k the tmpfs holds at most 64 blocks of
        // 4096 bytes.
        while (fill >= 0 && ::write(fill, block, sizeof block) > 0) {
        }
        const int in = ::open("/dev/null", O_RDONLY);
        const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(in, 0);
        ::dup2(o, 1);
        ::dup2(e, 2);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    // After a failed fork, child is -1, and waitpid would take that as any child of this process.
    ASSERT_GT(child, 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // The exit status has a meaning only if the child ended by itself and not by a signal.
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no mount namespace for this process";
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(fileText(out), "");
    const auto said = fileText(err);
    // Any storage code is accepted here; the cause is checked by its wording below.
    EXPECT_TRUE(said.starts_with("error: STORAGE_")) << said;
    EXPECT_NE(said.find("the disk is full (No space left on device)"), std::string::npos) << said;
    // Nothing of the tmpfs is left: it went with the child's mount namespace.
    EXPECT_FALSE(fs::exists(home.root() / "filler"));
}

// A store on a full disk (its folder a small tmpfs, filled, in a mount namespace of the child's
// own): a read can not open the database's shared index and says the disk is full, with the
// advice to free space, instead of listing no monitors.
TEST(SupportFolderErrors, AReadOnAFullDiskSaysTheDiskIsFull) {
    TemporaryHome home;
    // The store is first made on the real disk, so that there is a database to copy and, at the
    // end, one to read again.
    ASSERT_EQ(
        runQuarryctl(home.programEnvironment(), {"monitor", "create", "Designers", "designers"})
            .status,
        0);
    const fs::path monitors = home.root() / "Monitors";
    // The bytes are taken into memory before the fork, because the tmpfs will hide the real file
    // from the child.
    std::ifstream in(monitors / "monitor-store.sqlite", std::ios::binary);
    const std::string database{std::istreambuf_iterator<char>(in), {}};
    const fs::path out = home.base() / "out.txt";
    const fs::path err = home.base() / "err.txt";
    std::vector<std::string> envText = home.programEnvironment().block();
    std::vector<char*> envp;
    for (auto& e : envText) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> argText{QUARRYCTL_PATH, "monitor", "list"};
    std::vector<char*> argv;
    for (auto& a : argText) argv.push_back(a.data());
    argv.push_back(nullptr);
    const std::string folder = monitors.string();
    const std::string file = (monitors / "monitor-store.sqlite").string();
    const std::string filler = (monitors / "filler").string();

    const pid_t child = ::fork();
    if (child == 0) {
        if (::unshare(CLONE_NEWNS) != 0 ||
            ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=1m") != 0)
            ::_exit(77);
        const int copy = ::open(file.c_str(), O_WRONLY | O_CREAT, 0644);
        // One write has to take the whole database. A short write ends the child with 78, which is
        // not the skip status and so fails the test below.
        if (copy < 0 || ::write(copy, database.data(), database.size()) !=
                            static_cast<ssize_t>(database.size()))
            ::_exit(78);
        ::close(copy);
        // The filler comes after the copy, so the database is complete and only the space for
        // anything new is gone.
        const int fill = ::open(filler.c_str(), O_WRONLY | O_CREAT, 0644);
        char block[4096] = {};
        while (fill >= 0 && ::write(fill, block, sizeof block) > 0) {
        }
        const int none = ::open("/dev/null", O_RDONLY);
        const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(none, 0);
        ::dup2(o, 1);
        ::dup2(e, 2);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    ASSERT_GT(child, 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no mount namespace for this process";
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(fileText(out), "");
    const auto said = fileText(err);
    EXPECT_TRUE(said.starts_with("error: STORAGE_NEEDS_RECOVERY: ")) << said;
    EXPECT_NE(said.find("the disk is full (No space left on device)"), std::string::npos) << said;
    // The leading line feed in the searched text requires the advice to start a line of its own.
    EXPECT_NE(said.find("\nFree some space on the disk"), std::string::npos) << said;
    // Out of the namespace the store is whole and reads.
    const auto list = runQuarryctl(home.programEnvironment(), {"monitor", "list"});
    EXPECT_EQ(list.status, 0);
    EXPECT_NE(list.out.find("Designers"), std::string::npos);
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry::testing
