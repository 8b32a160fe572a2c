/*
 * Takes and releases the flock behind FileLock. Both acquire and tryAcquire open the lock file
 * anew, lock that descriptor and hand it to a FileLock, which then owns it; when locking fails
 * they close it themselves. A move passes the descriptor on and leaves -1 behind, and unlock,
 * which the destructor also calls, closes it.
 */
#include "QuarryEngine/Platform/FileLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

namespace quarry {

namespace {

Result<int, FileError> openLockFile(const std::filesystem::path& lockFile) {
    return Files::openRegularFile(lockFile, O_RDWR, 0644);
}

} // namespace

Result<FileLock, FileError> FileLock::acquire(const std::filesystem::path& lockFile,
                                              std::optional<std::chrono::milliseconds> timeout) {
    const int fd = QY_TRY(openLockFile(lockFile));

    if (!timeout) {
        while (::flock(fd, LOCK_EX) != 0) {
            if (errno == EINTR) continue;
            // Saved first, because close may change errno.
            int err = errno;
            ::close(fd);
            return FileError::fromErrno(err);
        }
        return FileLock(fd);
    }

    // flock has no timed form: poll, backing off from 1 ms to 20 ms.
    const auto deadline = std::chrono::steady_clock::now() + *timeout;
    auto pause = std::chrono::milliseconds(1);
    for (;;) {
        // Tried before the deadline is looked at, so a timeout of zero still makes one attempt.
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return FileLock(fd);
        int err = errno;
        if (err != EWOULDBLOCK && err != EINTR) {
            ::close(fd);
            return FileError::fromErrno(err);
        }
        auto now = std::chrono::steady_clock::now();
        if (now >= deadline) {
            ::close(fd);
            return FileError{ETIMEDOUT, "Timed out waiting for the lock"};
        }
        // Sleeps no longer than the time left: with 3 ms to go and a pause of 16 ms it asks for 3
        // ms.
        std::this_thread::sleep_for(
            std::min<std::chrono::steady_clock::duration>(pause, deadline - now));
        pause = std::min(pause * 2, std::chrono::milliseconds(20));
    }
}

Result<FileLock, FileError> FileLock::tryAcquire(const std::filesystem::path& lockFile) {
    const int fd = QY_TRY(openLockFile(lockFile));
    int rc;
    do {
        rc = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        int err = errno;
        ::close(fd);
        return FileError::fromErrno(err);
    }
    return FileLock(fd);
}

FileLock::FileLock(FileLock&& other) noexcept : fd_(other.fd_) {
    other.fd_ = -1;
}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
    if (this != &other) {
        // The lock held so far is released first; overwriting its descriptor would leave it open
        // and locked.
        unlock();
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

FileLock::~FileLock() {
    unlock();
}

// Does nothing once unlocked or moved from, so it can be called again.
void FileLock::unlock() {
    if (fd_ < 0) return;
    ::flock(fd_, LOCK_UN);
    ::close(fd_);
    fd_ = -1;
}

} // namespace quarry
