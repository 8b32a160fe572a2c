/*
 * Claims a monitor for one run in two steps, first within this process and then across processes
 * by a lock file. `take` returns either a claim that owns both or the reason for refusal, and
 * `isHeld` probes only the file.
 */
#include "QuarryEngine/Monitor/MonitorClaim.h"

#include <cerrno>

#include "QuarryEngine/Platform/QYLog.h"
#include "QuarryEngine/Platform/QuarryPaths.h"

namespace quarry {

std::filesystem::path MonitorClaim::path(const std::filesystem::path& storeFolder,
                                         const std::string& monitorId) {
    return storeFolder / ".monitor-claims" / (QuarryPaths::fileName(monitorId) + ".lock");
}

std::variant<MonitorClaim, MonitorClaim::Refused>
MonitorClaim::take(MonitorInFlightLock& inFlight, const std::filesystem::path& storeFolder,
                   const std::string& monitorId) {
    // Taken first, so that a second run in this process is refused as heldHere and not mistaken
    // for another process. Each refusal further down gives the place back as `place` is destroyed.
    auto place = inFlight.acquire(monitorId);
    if (!place) return Refused{Refusal::heldHere, std::nullopt};
    const auto file = path(storeFolder, monitorId);
    QuarryPaths::ensureDirectory(file.parent_path());
    auto taken = FileLock::tryAcquire(file);
    if (taken.ok()) return MonitorClaim(std::move(*place), std::move(taken).value());
    const FileError& error = taken.error();
    // EWOULDBLOCK means that somebody holds the lock; any other code means the file itself could
    // not be used.
    if (error.code == EWOULDBLOCK) {
        // Only queues the line.
        QYLog::shared().log("harvest",
                            "monitor=" + monitorId + " SKIP already running in another process");
        return Refused{Refusal::heldElsewhere, std::nullopt};
    }
    QYLog::shared().log("harvest", "monitor=" + monitorId + " claim failed: " + error.message);
    return Refused{Refusal::unavailable, error};
}

bool MonitorClaim::isHeld(const std::filesystem::path& storeFolder, const std::string& monitorId) {
    const auto file = path(storeFolder, monitorId);
    std::error_code ignored;
    if (!std::filesystem::exists(file, ignored)) return false;
    auto taken = FileLock::tryAcquire(file);
    // The probe's own lock goes when `taken` is destroyed on return.
    if (taken.ok()) return false;
    return taken.error().code == EWOULDBLOCK;
}

} // namespace quarry
