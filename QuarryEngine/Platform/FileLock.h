#pragma once

#include <chrono>
#include <filesystem>
#include <optional>

#include "QuarryCore/Error/Result.h"
#include "QuarryEngine/Platform/Files.h"

namespace quarry {

// An exclusive lock held on a lock file with flock(2). The lock belongs to the open file
// description, so it excludes other processes and other FileLock objects of this process alike,
// and the kernel drops it when the holder dies. Move-only; released on destruction.
class FileLock {
public:
    // Opens (creating, mode 0644) the lock file and takes the exclusive lock. Without a timeout
    // it waits as long as it takes; with one it gives up after it with ETIMEDOUT. The folder of
    // the lock file must exist.
    static Result<FileLock, FileError>
    acquire(const std::filesystem::path& lockFile,
            std::optional<std::chrono::milliseconds> timeout = std::nullopt);
    // Takes the lock only when it is free now (EWOULDBLOCK otherwise).
    static Result<FileLock, FileError> tryAcquire(const std::filesystem::path& lockFile);

    FileLock(FileLock&& other) noexcept;
    FileLock& operator=(FileLock&& other) noexcept;
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    ~FileLock();

    bool isHeld() const { return fd_ >= 0; }
    void unlock();

private:
    explicit FileLock(int fd) : fd_(fd) {}
    int fd_ = -1;
};

} // namespace quarry
