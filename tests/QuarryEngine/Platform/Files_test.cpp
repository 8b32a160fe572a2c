/*
 * Tests atomic writes, reads, exclusive copies and file predicates on real files in a temporary
 * folder. Beyond the returned result, the tests look at what is left on disk: the target's bytes
 * and mode, and the folder's listing, which would show a forgotten temporary file. Failures are
 * provoked with folders standing in the way, a replaced folder sync, and a file-size limit set in
 * a forked child. The listings include "home", which the temporary folder holds from the start.
 */
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <fstream>

#include "QuarryEngine/Platform/Files.h"
#include "tests/support/TemporaryHome.h"

namespace quarry {
namespace {
namespace QUARRY_UNIT {
namespace fs = std::filesystem;

// Sorted because directory iteration has no defined order and the tests compare whole lists.
std::vector<std::string> namesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

// Keeps the permission bits and drops the file type; if stat fails the zeroed struct gives 0,
// which matches none of the expected modes.
mode_t modeOf(const fs::path& p) {
    struct stat st {};
    ::stat(p.c_str(), &st);
    return st.st_mode & 07777;
}

// The mode belongs to each write: replacing the 0644 file with secretMode leaves 0600, not the old
// file's mode.
TEST(Files, AtomicWriteCreatesAndReplacesWithTheAskedMode) {
    testing::TemporaryHome temp;
    const fs::path target = temp.base() / "store.json";
    ASSERT_TRUE(Files::writeAtomically(target, "first"));
    EXPECT_EQ(Files::read(target).bytes, "first");
    EXPECT_EQ(modeOf(target), 0644u);
    ASSERT_TRUE(Files::writeAtomically(target, "second", Files::secretMode));
    EXPECT_EQ(Files::read(target).bytes, "second");
    EXPECT_EQ(modeOf(target), 0600u);
    // An empty file is a successful read of no bytes, distinct from a missing one.
    ASSERT_TRUE(Files::writeAtomically(target, ""));
    auto read = Files::read(target);
    EXPECT_TRUE(read.ok());
    EXPECT_EQ(read.bytes, "");
    EXPECT_EQ(namesIn(temp.base()), (std::vector<std::string>{"home", "store.json"}));
}

TEST(Files, FailedAtomicWritesLeaveTheTargetAndNoTemporaryFile) {
    testing::TemporaryHome temp;
    // The folder is missing: nothing can be created.
    auto missing = Files::writeAtomically(temp.base() / "nope" / "f.json", "x");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().code, ENOENT);
    EXPECT_EQ(missing.error().message, "No such file or directory");

    // A non-empty folder stands at the target: the rename fails after the bytes were written.
    fs::create_directories(temp.base() / "dir.json" / "inside");
    auto blocked = Files::writeAtomically(temp.base() / "dir.json", "x");
    ASSERT_FALSE(blocked);
    // Either code is accepted, as a rename onto a non-empty folder may be refused for being a
    // folder or for not being empty.
    EXPECT_TRUE(blocked.error().code == EISDIR || blocked.error().code == ENOTEMPTY)
        << blocked.error().message;
    EXPECT_EQ(namesIn(temp.base()), (std::vector<std::string>{"dir.json", "home"}));
}

// After the rename the target holds the new bytes whatever happens to the folder's sync: the
// failure says so, so that callers can count the file as written.
TEST(Files, AFolderSyncFailureAfterTheRenameSaysTheTargetWasReplaced) {
    testing::TemporaryHome temp;
    const fs::path target = temp.base() / "store.json";
    ASSERT_TRUE(Files::writeAtomically(target, "old"));
    // Stands in for the sync of the folder and fails the way the system call does, with errno set
    // and -1 returned.
    Files::setFolderSyncForTesting([](int) {
        errno = EIO;
        return -1;
    });
    auto written = Files::writeAtomically(target, "new");
    // Restored before the assertions, because a failing ASSERT returns at once and would leave the
    // failing sync in place for later tests.
    Files::setFolderSyncForTesting(nullptr);
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().code, EIO);
    EXPECT_TRUE(written.error().targetReplaced);
    EXPECT_EQ(Files::read(target).bytes, "new");
    EXPECT_EQ(namesIn(temp.base()), (std::vector<std::string>{"home", "store.json"}));

    // A failure before the rename did not replace anything.
    fs::create_directories(temp.base() / "dir.json" / "inside");
    auto blocked = Files::writeAtomically(temp.base() / "dir.json", "x");
    ASSERT_FALSE(blocked);
    // Told apart by this flag: false means the old target still stands, true that the new bytes
    // are in place despite the error.
    EXPECT_FALSE(blocked.error().targetReplaced);
}

// The file-size limit makes write(2) fail with EFBIG part-way, as a full disk would.
TEST(Files, WriteThatRunsOutOfSpaceKeepsTheOldFile) {
    testing::TemporaryHome temp;
    const fs::path target = temp.base() / "store.json";
    ASSERT_TRUE(Files::writeAtomically(target, "old content"));
    // The limit applies to a whole process and an unprivileged one cannot raise its hard limit
    // again, so it is set in a child.
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // By default this signal kills the process when the limit is passed; ignored, it lets
        // write return EFBIG instead.
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{4096, 4096};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        // 100000 bytes against a limit of 4096: the write starts and cannot finish. The child's
        // exit status carries the verdict, since a test failure recorded in the child would not
        // reach the parent.
        auto written = Files::writeAtomically(target, std::string(100000, 'n'));
        ::_exit(!written && written.error().code == EFBIG ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // A child killed by a signal has no exit code to compare, so this comes first.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(Files::read(target).bytes, "old content");
    EXPECT_EQ(namesIn(temp.base()), (std::vector<std::string>{"home", "store.json"}));
}

// Only a path with nothing at it counts as missing. A folder, or a path that runs through a
// regular file, is a failure with its errno.
TEST(Files, ReadTellsMissingFromFailed) {
    testing::TemporaryHome temp;
    EXPECT_EQ(Files::read(temp.base() / "none").status, FileReadResult::Status::missing);
    auto dir = Files::read(temp.base());
    EXPECT_EQ(dir.status, FileReadResult::Status::failed);
    ASSERT_TRUE(dir.error);
    EXPECT_EQ(dir.error->code, EISDIR);
    // The stream is a temporary, so the file is written and closed by the end of this statement.
    std::ofstream(temp.base() / "f") << "under";
    auto underFile = Files::read(temp.base() / "f" / "g");
    EXPECT_EQ(underFile.status, FileReadResult::Status::failed);
    EXPECT_EQ(underFile.error->code, ENOTDIR);
}

TEST(Files, ExclusiveCopyNeverOverwritesAndKeepsTheSourceMode) {
    testing::TemporaryHome temp;
    const fs::path source = temp.base() / "src";
    ASSERT_TRUE(Files::writeAtomically(source, "payload", Files::secretMode));
    ASSERT_TRUE(Files::copyExclusive(source, temp.base() / "copy"));
    EXPECT_EQ(Files::read(temp.base() / "copy").bytes, "payload");
    // The copy has the source's 0600, not the 0644 that a plain atomic write gives.
    EXPECT_EQ(modeOf(temp.base() / "copy"), 0600u);

    ASSERT_TRUE(Files::writeAtomically(temp.base() / "taken", "keep"));
    auto taken = Files::copyExclusive(source, temp.base() / "taken");
    ASSERT_FALSE(taken);
    EXPECT_EQ(taken.error().code, EEXIST);
    EXPECT_EQ(Files::read(temp.base() / "taken").bytes, "keep");

    auto fromFolder = Files::copyExclusive(temp.base(), temp.base() / "x");
    ASSERT_FALSE(fromFolder);
    EXPECT_EQ(fromFolder.error().code, EISDIR);
    // A refused source must not leave an empty destination behind.
    EXPECT_FALSE(fs::exists(temp.base() / "x"));
}

TEST(Files, ExclusiveCopyThatRunsOutOfSpaceLeavesNoPartialCopy) {
    testing::TemporaryHome temp;
    const fs::path source = temp.base() / "big";
    // Written by the parent, before the limit exists; in the child only the copy can hit it.
    ASSERT_TRUE(Files::writeAtomically(source, std::string(100000, 'b')));
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{4096, 4096};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        auto copied = Files::copyExclusive(source, temp.base() / "copy");
        ::_exit(!copied && copied.error().code == EFBIG ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // The bytes copied before the limit was reached must be removed along with the file.
    EXPECT_FALSE(fs::exists(temp.base() / "copy"));
}

TEST(Files, Predicates) {
    testing::TemporaryHome temp;
    const fs::path tool = temp.base() / "tool";
    ASSERT_TRUE(Files::writeAtomically(tool, "#!/bin/sh\n", 0755));
    ASSERT_TRUE(Files::writeAtomically(temp.base() / "plain", "x", 0644));
    // A dangling link separates the two questions: isSymlink looks at the link itself, exists at
    // what it points to.
    fs::create_symlink(temp.base() / "gone", temp.base() / "dangling");
    EXPECT_TRUE(Files::isExecutableFile(tool));
    EXPECT_FALSE(Files::isExecutableFile(temp.base() / "plain"));
    // A folder usually has execute bits too, so the mode alone would not be enough.
    EXPECT_FALSE(Files::isExecutableFile(temp.base()));
    EXPECT_TRUE(Files::isSymlink(temp.base() / "dangling"));
    EXPECT_FALSE(Files::exists(temp.base() / "dangling"));
    EXPECT_FALSE(Files::isSymlink(tool));
    EXPECT_TRUE(Files::isWritableDirectory(temp.base()));
    EXPECT_FALSE(Files::isWritableDirectory(tool));
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry
