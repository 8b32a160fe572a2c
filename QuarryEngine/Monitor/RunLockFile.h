#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "QuarryCore/JSON/Timestamp.h"
#include "QuarryEngine/Platform/FileLock.h"

namespace quarry {

class LeadStore;

// The lock a monitor run holds on a file of its own (RunLocks/<run id>.lock under the support
// folder) while its record says running. The kernel drops the lock when the process ends, so a
// running record whose lock is free belongs to a run whose process was killed or crashed.
class RunLockFile {
public:
    static constexpr const char* interruptedMessage = "Run interrupted: its process ended.";

    // None when the lock cannot be taken (the run goes on without one). `support` is the
    // support folder.
    static std::optional<RunLockFile> hold(const std::filesystem::path& support,
                                           const std::string& runId);

    RunLockFile(RunLockFile&& other) noexcept = default;
    RunLockFile& operator=(RunLockFile&& other) noexcept = default;
    RunLockFile(const RunLockFile&) = delete;
    RunLockFile& operator=(const RunLockFile&) = delete;
    // Removes the file, then lets the lock go.
    ~RunLockFile();

    // Saves as failed (RUN_CANCELLED, the interrupted message, finished `now`) every running
    // record of the monitor (of every monitor when none is given) whose run holds no lock.
    static void settleInterrupted(LeadStore& store, const std::filesystem::path& support,
                                  const std::optional<std::string>& monitorId, Timestamp now);

    static std::filesystem::path path(const std::filesystem::path& support,
                                      const std::string& runId);

private:
    RunLockFile(FileLock lock, std::filesystem::path path)
        : lock_(std::move(lock)), path_(std::move(path)) {}
    FileLock lock_;
    std::filesystem::path path_;
};

} // namespace quarry
