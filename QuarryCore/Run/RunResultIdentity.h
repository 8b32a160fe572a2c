#pragma once

#include <cstdint>
#include <string>

#include "QuarryCore/Run/CachedRun.h"
#include "QuarryCore/Run/RunResult.h"

namespace quarry {

// The content identity of a cached result, so that a refresh that brought back the same posts
// (counts aside) under the same definition is recognised as no change.
struct RunResultIdentity {
    static std::int64_t itemCount(const RunResult& result) {
        return static_cast<std::int64_t>(result.search.size());
    }
    // The definition hash, ":", and the stable hash of the posts' urls, handles and texts.
    static std::string contentId(const CachedRun& cachedRun);
};

} // namespace quarry
