#pragma once

#include <cstdint>

#include "QuarryCore/JSON/Record.h"

namespace quarry {

// One timing of projecting caught posts into agent cards.
struct AgentProjectionBenchmark {
    std::int64_t postCount;
    // Monotonic clock time for all of them.
    double elapsedMs;
    // 0 for no posts.
    double msPerPost;

    static AgentProjectionBenchmark measured(std::int64_t postCount, double elapsedMs) {
        return {postCount, elapsedMs,
                postCount == 0 ? 0.0 : elapsedMs / static_cast<double>(postCount)};
    }

    bool operator==(const AgentProjectionBenchmark&) const = default;
};
QY_RECORD(AgentProjectionBenchmark, postCount, elapsedMs, msPerPost)

} // namespace quarry
