/*
 * Reduces a batch of latencies to count, mean, percentiles and extremes by sorting its own copy
 * once and reading positions from it.
 */
#include "QuarryCore/Judge/JudgeLatencyStats.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace quarry {

JudgeLatencyStats JudgeLatencyStats::from(std::vector<std::int64_t> latenciesMs) {
    // Without this return the mean would divide by zero and front() would read an empty vector.
    if (latenciesMs.empty()) return {0, 0, 0, 0, 0, 0};
    std::sort(latenciesMs.begin(), latenciesMs.end());
    const auto count = static_cast<std::int64_t>(latenciesMs.size());
    // With 4 samples, p50 lands on 3 * 0.5 = 1.5, rounded to index 2, the third smallest.
    auto percentile = [&](double p) {
        // std::round rounds halves away from zero.
        auto index = static_cast<std::int64_t>(std::round(static_cast<double>(count - 1) * p));
        return latenciesMs[static_cast<std::size_t>(std::clamp<std::int64_t>(index, 0, count - 1))];
    };
    std::int64_t sum = std::accumulate(latenciesMs.begin(), latenciesMs.end(), std::int64_t{0});
    return {count,
            sum / count,
            percentile(0.5),
            percentile(0.95),
            latenciesMs.front(),
            latenciesMs.back()};
}

} // namespace quarry
