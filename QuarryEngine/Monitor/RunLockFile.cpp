#include "QuarryEngine/Monitor/RunLockFile.h"

#include <algorithm>
#include <system_error>
#include <variant>

#include "QuarryCore/Error/ErrorEnvelope.h"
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
    if (auto* lock = std::get_if<FileLock>(&taken)) return RunLockFile(std::move(*lock), file);
    return std::nullopt;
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
    for (const MonitorRun& listed : store.runs(monitorId)) {
        if (listed.status != MonitorRunStatus::running) continue;
        auto file = path(support, listed.id);
        // A run under way, in this process or another, holds its lock.
        QuarryPaths::ensureDirectory(file.parent_path());
        auto taken = FileLock::tryAcquire(file);
        auto* lock = std::get_if<FileLock>(&taken);
        if (!lock) continue;
        RunLockFile held(std::move(*lock), file);
        // Read again under the lock: a run that ended meanwhile saved its end before letting go.
        std::optional<MonitorRun> run = store.run(listed.id);
        if (!run || run->status != MonitorRunStatus::running) continue;
        const Timestamp finished = std::max(now, run->startedAt);
        run->finishedAt = finished;
        run->durationSeconds = finished.secondsSince(run->startedAt);
        run->status = MonitorRunStatus::failed;
        run->errors = {ErrorEnvelope::fromCatalog("RUN_CANCELLED", interruptedMessage)};
        store.saveRun(*run);
    }
}

} // namespace quarry
