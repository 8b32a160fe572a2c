/*
 * Walks the session folder once and puts each entry through tests of extension, kind, name and age
 * before deleting it. File system errors arrive as error codes, so an entry that cannot be
 * examined or deleted is passed over, while a failure of the listing itself ends the walk with the
 * count so far.
 */
#include "QuarryEngine/Harvest/StaleJudgeSessionGC.h"

#include <chrono>
#include <string>
#include <system_error>

#include "QuarryEngine/Platform/QYLog.h"

namespace quarry {

std::int64_t StaleJudgeSessionGC::run(const std::filesystem::path& sessionRoot, Timestamp now) {
    const Timestamp cutoff = now - staleAge;
    std::error_code ec;
    std::filesystem::directory_iterator it(sessionRoot, ec);
    if (ec) return 0;
    std::int64_t removed = 0;
    for (const auto end = std::filesystem::directory_iterator(); it != end; it.increment(ec)) {
        if (ec) break;
        const auto& path = it->path();
        if (path.extension() != ".json") continue;
        std::error_code kind;
        // Sub-folders are never entered nor removed.
        if (it->is_directory(kind)) continue;
        const std::string base = path.stem().string();
        if (base.find("monitor-relevance") == std::string::npos) continue;
        std::error_code timeError;
        const auto written = it->last_write_time(timeError);
        if (timeError) continue;
        const Timestamp modified(std::chrono::time_point_cast<Timestamp::Duration>(
            std::chrono::file_clock::to_sys(written)));
        // Strictly older: a file exactly 24 hours old stays.
        if (!(modified < cutoff)) continue;
        std::error_code gone;
        // remove also returns false, without an error, when the file has already gone; that is
        // neither counted nor logged.
        if (!std::filesystem::remove(path, gone) || gone) continue;
        ++removed;
        QYLog::shared().log("harvest", "gc stale judge session file " + base);
    }
    return removed;
}

} // namespace quarry
