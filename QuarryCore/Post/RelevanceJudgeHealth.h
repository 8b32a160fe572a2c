#pragma once

#include <cstdint>

#include "QuarryCore/JSON/Record.h"

namespace quarry {

// How well a judge's answer matched its batch.
struct RelevanceJudgeHealth {
    // Verdicts read from the answer, with those the service returned from its cache.
    std::int64_t parsed;
    // Posts the answer held no verdict for (each left unjudged).
    std::int64_t verdictMissing;
    // Verdicts naming no post of the batch (ignored).
    std::int64_t extraVerdict;

    bool operator==(const RelevanceJudgeHealth&) const = default;
};
QY_RECORD(RelevanceJudgeHealth, parsed, verdictMissing, extraVerdict)

} // namespace quarry
