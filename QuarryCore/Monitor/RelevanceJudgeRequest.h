#pragma once

#include <cstdint>
#include <vector>

#include "QuarryCore/JSON/Record.h"
#include "QuarryCore/Monitor/Monitor.h"
#include "QuarryCore/Post/TweetData.h"

namespace quarry {

// One batch of a run's posts to judge.
struct RelevanceJudgeRequest {
    Monitor monitor;
    std::vector<TweetData> posts;
    // Counted from 0; only batch 0 carries the prompt's examples and query context.
    std::int64_t batchIndex;
    bool fresh;

    // Raises a negative index to 0; decoding keeps the index as stored.
    static RelevanceJudgeRequest make(Monitor monitor, std::vector<TweetData> posts,
                                      std::int64_t batchIndex, bool fresh) {
        return {std::move(monitor), std::move(posts), batchIndex < 0 ? 0 : batchIndex, fresh};
    }

    bool operator==(const RelevanceJudgeRequest&) const = default;
};
QY_RECORD(RelevanceJudgeRequest, monitor, posts, batchIndex, fresh)

} // namespace quarry
