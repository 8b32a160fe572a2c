#pragma once

#include <cstdint>
#include <vector>

#include "QuarryCore/JSON/Record.h"

namespace quarry {

// Per-batch call latency in milliseconds.
struct JudgeLatencyStats {
    std::int64_t samples;
    std::int64_t meanMs;
    std::int64_t p50Ms;
    std::int64_t p95Ms;
    std::int64_t minMs;
    std::int64_t maxMs;

    // All zero for no samples. Percentile p takes the sorted value at (count - 1) * p rounded
    // half away from zero; the mean is truncated.
    static JudgeLatencyStats from(std::vector<std::int64_t> latenciesMs);

    bool operator==(const JudgeLatencyStats&) const = default;
};
QY_RECORD(JudgeLatencyStats, samples, meanMs, p50Ms, p95Ms, minMs, maxMs)

} // namespace quarry
