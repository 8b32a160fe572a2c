#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <variant>

#include "QuarryEngine/Monitor/MonitorInFlightLock.h"
#include "QuarryEngine/Platform/FileLock.h"

namespace quarry {

// A run's claim on its monitor, across every process over one store: the monitor's place in this
// process (MonitorInFlightLock) and an exclusive flock on the monitor's own lock file beside the
// store (Monitors/.monitor-claims/<monitor>.lock), both held until the claim is destroyed. The
// lock is only ever tried, never waited for: a claim held elsewhere is busy at once. The kernel
// drops the lock with the process that holds it, so a killed or crashed run leaves its monitor
// free. The lock files stay (one small empty file per monitor), so that every process always
// locks the same file.
class MonitorClaim {
public:
    enum class Refusal {
        // Another run of this process holds the monitor.
        heldHere,
        // A run of another process holds the monitor's lock file.
        heldElsewhere,
        // The lock file could not be opened or locked (`error` says why).
        unavailable,
    };
    struct Refused {
        Refusal refusal;
        std::optional<FileError> error;
    };

    // Takes the monitor's place in `inFlight`, then its lock file in `storeFolder` (the folder
    // of the store's file), without waiting for either. A refusal by another process is logged
    // ("monitor=<id> SKIP already running in another process"), as the in-process lock logs its
    // own.
    static std::variant<MonitorClaim, Refused> take(MonitorInFlightLock& inFlight,
                                                    const std::filesystem::path& storeFolder,
                                                    const std::string& monitorId);

    // Whether a run holds the monitor's lock file now, in any process (this one included).
    // Answers by trying the lock and letting it go at once, so it is meant for a caller that
    // only waits for a run to end; false when there is no lock file or it cannot be opened.
    static bool isHeld(const std::filesystem::path& storeFolder, const std::string& monitorId);

    // <storeFolder>/.monitor-claims/<the monitor id as a file-name component>.lock
    static std::filesystem::path path(const std::filesystem::path& storeFolder,
                                      const std::string& monitorId);

    MonitorClaim(MonitorClaim&&) noexcept = default;
    MonitorClaim& operator=(MonitorClaim&&) = delete;
    MonitorClaim(const MonitorClaim&) = delete;
    MonitorClaim& operator=(const MonitorClaim&) = delete;
    // Lets the file lock go, then the in-process place.
    ~MonitorClaim() = default;

    const std::string& monitorId() const { return place_.monitorId(); }

private:
    MonitorClaim(MonitorInFlightLock::Guard place, FileLock lock)
        : place_(std::move(place)), lock_(std::move(lock)) {}

    // Declared first, so destroyed last.
    MonitorInFlightLock::Guard place_;
    FileLock lock_;
};

} // namespace quarry
