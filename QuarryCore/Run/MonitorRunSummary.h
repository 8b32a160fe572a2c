#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "QuarryCore/JSON/Record.h"
#include "QuarryCore/Run/MonitorRun.h"
#include "QuarryCore/Run/MonitorRunStatus.h"

namespace quarry {

// The compact form of a run. Unlike the run itself, every counter is required when decoding.
struct MonitorRunSummary {
    std::string id;
    std::string monitorId;
    MonitorRunStatus status;
    Timestamp startedAt;
    std::optional<Timestamp> finishedAt;
    std::optional<double> durationSeconds;
    std::optional<std::int64_t> postsSampled;
    std::int64_t postsReturned;
    std::int64_t newPosts;
    std::int64_t duplicatesSkipped;
    std::int64_t errorCount;
    std::string effectiveQuery;

    // Copies the run's fields and counts its errors; the receipt and the errors stay behind.
    // The duration is the run's own, never computed from the times.
    static MonitorRunSummary make(const MonitorRun& run);

    bool operator==(const MonitorRunSummary&) const = default;
};
QY_RECORD(MonitorRunSummary, id, monitorId, status, startedAt, finishedAt, durationSeconds,
          postsSampled, postsReturned, newPosts, duplicatesSkipped, errorCount, effectiveQuery)

} // namespace quarry
