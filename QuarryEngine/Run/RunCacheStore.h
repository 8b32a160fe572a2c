#pragma once

#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "QuarryCore/JSON/Record.h"
#include "QuarryCore/Run/CachedRun.h"
#include "QuarryCore/Run/ReadCursor.h"
#include "QuarryCore/Run/SurfaceKey.h"
#include "QuarryEngine/Store/SharedJSONFile.h"

namespace quarry {

// The root object of run-cache.json: both maps keyed by the surface key's text. A missing key
// reads as an empty map; both are always written.
struct RunCacheFile {
    std::map<std::string, CachedRun> cachedRuns;
    std::map<std::string, ReadCursor> readCursors;

    static bool qyDefaultForMissing(std::string_view, RunCacheFile&) { return true; }

    bool operator==(const RunCacheFile&) const = default;
};
QY_RECORD(RunCacheFile, cachedRuns, readCursors)

// The last finished result of every refresh surface and the user's read cursor on it, in
// run-cache.json under the support folder. Read once at creation and answered from memory;
// each change rewrites only its own entry into a fresh read of the file under the lock beside
// it, and the memory takes what was written. No failure is reported: a change that cannot be
// written stays in memory.
class RunCacheStore {
public:
    explicit RunCacheStore(const std::filesystem::path& root);
    RunCacheStore(const RunCacheStore&) = delete;
    RunCacheStore& operator=(const RunCacheStore&) = delete;

    const std::filesystem::path& filePath() const { return file_.path(); }

    // Newest completion first.
    std::vector<CachedRun> cachedRuns() const;
    std::optional<CachedRun> cachedRun(const SurfaceKey& surface) const;
    // Files the run under its own surface, replacing the earlier one.
    void saveCachedRun(const CachedRun& run);
    std::optional<ReadCursor> readCursor(const SurfaceKey& surface) const;
    // The cursor of `run` viewed at `at`, stored under the run's surface and returned. The run
    // need not be the stored one.
    ReadCursor markRead(const CachedRun& run, Timestamp at);

private:
    void changeLocked(const std::function<void(RunCacheFile&)>& edit);

    SharedJSONFile<RunCacheFile> file_;
    mutable std::mutex lock_;
    RunCacheFile cache_;
};

} // namespace quarry
