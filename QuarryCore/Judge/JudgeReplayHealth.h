#pragma once

#include <cstdint>

#include "QuarryCore/JSON/Record.h"

namespace quarry {

// Answer health over every batch of a replay.
struct JudgeReplayHealth {
    // Verdicts for posts of their own batch.
    std::int64_t parsed;
    // Posts of a parsed batch without a verdict (counted as "no").
    std::int64_t verdictMissing;
    // Verdicts naming no post of their batch (dropped).
    std::int64_t extraVerdict;
    // Batches that gave no usable verdict.
    std::int64_t parseFailedBatches;

    bool operator==(const JudgeReplayHealth&) const = default;
};
QY_RECORD(JudgeReplayHealth, parsed, verdictMissing, extraVerdict, parseFailedBatches)

} // namespace quarry
