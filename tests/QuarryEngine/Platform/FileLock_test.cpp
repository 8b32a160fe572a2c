/*
 * Exercises the lock file between processes and within one. A forked child takes the lock and
 * reports through a pipe before the parent goes on, so the parent's attempts meet a lock that is
 * already held. Failures are compared by errno value, with 0 standing for a lock obtained. Each
 * test works in its own temporary folder, so lock files of different tests do not meet.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "QuarryEngine/Platform/FileLock.h"
#include "tests/support/TemporaryHome.h"

namespace quarry {
namespace {
namespace QUARRY_UNIT {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A child process that takes the lock, reports through a pipe and holds it for `holdFor`
// (or until killed).
struct LockHolder {
    // Above 0 while the child is unreaped; -1 once wait() has collected it.
    pid_t pid = -1;

    // Returns only once the child holds the lock, and aborts the test program if it could not get
    // it.
    LockHolder(const fs::path& lockFile, std::chrono::milliseconds holdFor) {
        int fds[2];
        if (::pipe(fds) != 0) std::abort();
        pid = ::fork();
        if (pid == 0) {
            ::close(fds[0]);
            // Held until the process ends: _exit runs no destructors, so it is the end of the
            // process that releases the lock.
            auto lock = FileLock::acquire(lockFile);
            char ok = lock.ok() ? 'y' : 'n';
            (void)!::write(fds[1], &ok, 1);
            ::usleep(static_cast<useconds_t>(holdFor.count() * 1000));
            ::_exit(0);
        }
        ::close(fds[1]);
        char got = 0;
        // The parent has closed its own write end by now, so a child that dies before reporting
        // gives end of file here, not an endless wait.
        if (::read(fds[0], &got, 1) != 1 || got != 'y') std::abort();
        ::close(fds[0]);
    }
    // Returns the raw wait status, which is 0 only for a normal exit with code 0.
    int wait() {
        int status = 0;
        ::waitpid(pid, &status, 0);
        // Keeps the destructor from signalling a process id that may since belong to another
        // process.
        pid = -1;
        return status;
    }
    // A test that leaves early still ends and reaps its child, even one with most of its 60
    // seconds left.
    ~LockHolder() {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            wait();
        }
    }
};

int errorCode(const Result<FileLock, FileError>& r) {
    return r.ok() ? 0 : r.error().code;
}

// The 60-second hold outlasts both attempts below, so only the kill can free the lock.
TEST(FileLock, ExcludesAnotherProcessUntilItDies) {
    testing::TemporaryHome temp;
    const fs::path lockFile = temp.base() / ".store.lock";
    LockHolder holder(lockFile, 60000ms);

    EXPECT_EQ(errorCode(FileLock::tryAcquire(lockFile)), EWOULDBLOCK);
    auto start = std::chrono::steady_clock::now();
    // The timed attempt must use up its whole 150 ms before it gives ETIMEDOUT; tryAcquire above
    // answers EWOULDBLOCK at once.
    auto timed = FileLock::acquire(lockFile, 150ms);
    EXPECT_EQ(errorCode(timed), ETIMEDOUT);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 150ms);

    // The kernel drops the lock of a killed holder: no stale lock.
    ::kill(holder.pid, SIGKILL);
    holder.wait();
    auto after = FileLock::acquire(lockFile, 2000ms);
    EXPECT_TRUE(after.ok());
}

TEST(FileLock, WaitsWithoutTimeoutUntilTheHolderReleases) {
    testing::TemporaryHome temp;
    const fs::path lockFile = temp.base() / ".store.lock";
    LockHolder holder(lockFile, 300ms);
    auto start = std::chrono::steady_clock::now();
    auto lock = FileLock::acquire(lockFile);
    EXPECT_TRUE(lock.ok());
    // The child's 300 ms start at its report, slightly before this clock does, so 100 ms are
    // allowed for the difference.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 200ms);
    EXPECT_EQ(holder.wait(), 0);
}

// Process-owned fcntl record locks would fail here, since they never conflict within one process.
TEST(FileLock, TwoLocksOfOneProcessExcludeEachOther) {
    testing::TemporaryHome temp;
    const fs::path lockFile = temp.base() / ".store.lock";
    auto first = FileLock::acquire(lockFile);
    ASSERT_TRUE(first.ok());
    EXPECT_EQ(errorCode(FileLock::tryAcquire(lockFile)), EWOULDBLOCK);

    std::thread waiter([&] {
        auto second = FileLock::acquire(lockFile, 5000ms);
        EXPECT_TRUE(second.ok());
    });
    // Gives the waiter time to block first, so that the unlock has to wake an attempt already
    // under way.
    std::this_thread::sleep_for(50ms);
    first.value().unlock();
    EXPECT_FALSE(first.value().isHeld());
    waiter.join();

    // Moving a lock keeps it held; destroying the moved-to lock releases it.
    {
        auto held = FileLock::acquire(lockFile);
        FileLock moved = std::move(held.value());
        EXPECT_TRUE(moved.isHeld());
        // The move must not have released the lock, or this attempt would succeed.
        EXPECT_EQ(errorCode(FileLock::tryAcquire(lockFile)), EWOULDBLOCK);
    }
    EXPECT_TRUE(FileLock::tryAcquire(lockFile).ok());
}

TEST(FileLock, StructuralFailuresAreReportedWithTheSystemText) {
    testing::TemporaryHome temp;
    fs::create_directories(temp.base() / "dir.lock");
    auto onFolder = FileLock::acquire(temp.base() / "dir.lock");
    ASSERT_EQ(errorCode(onFolder), EISDIR);
    EXPECT_EQ(onFolder.error().message, "Is a directory");
    // A missing parent folder is reported and not created.
    EXPECT_EQ(errorCode(FileLock::acquire(temp.base() / "missing" / ".lock")), ENOENT);
}

// A lock file is never made or opened through a link, nor is anything but a regular file
// taken for one: a dangling link would otherwise create a file wherever it points.
TEST(FileLock, ALinkOrNonRegularFileAtTheLockIsRefused) {
    testing::TemporaryHome temp;
    fs::create_directories(temp.base() / "locks");
    const fs::path lock = temp.base() / "locks" / "store.lock";
    const fs::path outside = temp.base() / "elsewhere.lock";
    // The link's target does not exist, so following the link on open would create it; the check
    // on `outside` below would show that.
    fs::create_symlink(outside, lock);
    auto taken = FileLock::acquire(lock, 100ms);
    ASSERT_FALSE(taken.ok());
    EXPECT_NE(taken.error().message.find("symbolic link"), std::string::npos)
        << taken.error().message;
    EXPECT_FALSE(FileLock::tryAcquire(lock).ok());
    EXPECT_FALSE(fs::exists(outside));

    fs::remove(lock);
    ASSERT_EQ(::mkfifo(lock.c_str(), 0644), 0);
    taken = FileLock::acquire(lock, 100ms);
    ASSERT_FALSE(taken.ok());
    EXPECT_NE(taken.error().message.find("not a regular file"), std::string::npos);

    // With the path cleared the same call succeeds, so the refusals came from what stood there.
    fs::remove(lock);
    EXPECT_TRUE(FileLock::acquire(lock, 100ms).ok());
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry
