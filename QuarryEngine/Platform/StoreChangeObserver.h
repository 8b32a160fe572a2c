#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <vector>

#include "QuarryCore/Error/Result.h"
#include "QuarryEngine/Platform/Files.h"
#include "QuarryEngine/Platform/StoreChangeBus.h"

namespace quarry {

// Receives the store-change notices posted for one support root (see StoreChangeBus). Binds
// its socket in the root's channel folder, creating that folder 0700; the socket is removed
// when the observer goes away. Its descriptor can be watched with poll() or a socket notifier.
class StoreChangeObserver {
public:
    static Result<StoreChangeObserver, FileError> open(const std::filesystem::path& root);

    StoreChangeObserver(StoreChangeObserver&& other) noexcept;
    StoreChangeObserver& operator=(StoreChangeObserver&& other) noexcept;
    StoreChangeObserver(const StoreChangeObserver&) = delete;
    StoreChangeObserver& operator=(const StoreChangeObserver&) = delete;
    ~StoreChangeObserver();

    // Non-blocking, readable when a notice is waiting.
    int descriptor() const { return fd_; }
    const std::filesystem::path& socketPath() const { return path_; }

    // Every notice waiting now, oldest first; never blocks.
    std::vector<StoreChangeNotice> receiveNotices();
    // The posters' pids of every notice waiting now, oldest first; never blocks.
    std::vector<pid_t> receive();
    // Waits up to `timeout` for the next notice.
    std::optional<pid_t> waitForNotice(std::chrono::milliseconds timeout);

private:
    StoreChangeObserver(int fd, std::filesystem::path path) : fd_(fd), path_(std::move(path)) {}
    void close();

    int fd_ = -1;
    std::filesystem::path path_;
};

} // namespace quarry
