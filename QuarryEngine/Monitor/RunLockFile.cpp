#include "QuarryEngine/Monitor/RunLockFile.h"

#include <algorithm>
#include <system_error>

#include "QuarryCore/Error/ErrorEnvelope.h"
#include "QuarryEngine/Platform/QYLog.h"
#include "QuarryEngine/Platform/QuarryPaths.h"
#include "QuarryEngine/Store/LeadStore.h"

namespace quarry {

std::filesystem::path RunLockFile::path(const std::filesystem::path& support,
                                        const std::string& runId) {
    return support / "RunLocks" / (QuarryPaths::fileName(runId) + ".lock");
}

std::optional<RunLockFile> RunLockFile::hold(const std::filesystem::path& support,
                                             const std::string& runId) {
    auto file = path(support, runId);
    QuarryPaths::ensureDirectory(file.parent_path());
    auto taken = FileLock::tryAcquire(file);
    if (!taken.ok()) return std::nullopt;
    return RunLockFile(std::move(taken).value(), file);
}

RunLockFile::~RunLockFile() {
    if (!lock_.isHeld()) return;
    // Removed while still locked: whoever opens the name afterwards finds no file or a new one.
    std::error_code ignored;
    std::filesystem::remove(path_, ignored);
    lock_.unlock();
}

void RunLockFile::settleInterrupted(LeadStore& store, const std::filesystem::path& support,
                                    const std::optional<std::string>& monitorId, Timestamp now) {
    // Read where they lie: the app settles them as it starts, and must not load the whole store
    // for it.
    for (const MonitorRun& listed : store.storedRuns(monitorId)) {
        if (listed.status != MonitorRunStatus::running) continue;
        auto file = path(support, listed.id);
        // A run under way, in this process or another, holds its lock.
        QuarryPaths::ensureDirectory(file.parent_path());
        auto taken = FileLock::tryAcquire(file);
        if (!taken.ok()) continue;
        RunLockFile held(std::move(taken).value(), file);
        // Read again under the lock: a run that ended meanwhile saved its end before letting go.
        std::optional<MonitorRun> run = store.run(listed.id);
        if (!run || run->status != MonitorRunStatus::running) continue;
        const Timestamp finished = std::max(now, run->startedAt);
        run->finishedAt = finished;
        run->durationSeconds = finished.secondsSince(run->startedAt);
        run->status = MonitorRunStatus::failed;
        run->errors = {ErrorEnvelope::fromCatalog("RUN_CANCELLED", interruptedMessage)};
        // Left running in the file, it is settled again by the next pass.
        if (auto saved = store.saveRun(*run); !saved.ok())
            QYLog::shared().log("run", "run=" + run->id + " interrupted record not saved: " +
                                           saved.error().message);
    }
}

} // namespace quarry
