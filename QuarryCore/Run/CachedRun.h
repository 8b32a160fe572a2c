#pragma once

#include <cstdint>
#include <string>

#include "QuarryCore/JSON/Record.h"
#include "QuarryCore/Run/RefreshDepth.h"
#include "QuarryCore/Run/RunReceipts.h"
#include "QuarryCore/Run/RunResult.h"
#include "QuarryCore/Run/SurfaceKey.h"

namespace quarry {

// The last run of a surface that finished with a result; what outlives the job. Kept one per
// surface, under the surface key's text.
struct CachedRun {
    SurfaceKey surface;
    RefreshDepth depth;
    // 16 hexadecimal digits, or "unknown" for a run made without search parameters.
    std::string definitionHash;
    // For people: the trimmed query, or the surface key's text.
    std::string definitionSummary;
    std::int64_t schemaVersion;
    std::string model;
    RunResult result;
    RunReceipts receipts;
    Timestamp completedAt;

    bool operator==(const CachedRun&) const = default;
};
QY_RECORD(CachedRun, surface, depth, definitionHash, definitionSummary, schemaVersion, model,
          result, receipts, completedAt)

} // namespace quarry
