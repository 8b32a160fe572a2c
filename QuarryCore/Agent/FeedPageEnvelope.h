#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "QuarryCore/JSON/Record.h"

namespace quarry {

// The page block of an agent-facing list.
struct FeedPageEnvelope {
    std::int64_t showing;
    // Items matching the filter in all, before paging.
    std::int64_t totalAvailable;
    // The page size applied.
    std::int64_t limit;
    bool hasMore;
    std::optional<std::string> nextCursor;

    bool operator==(const FeedPageEnvelope&) const = default;
};
QY_RECORD(FeedPageEnvelope, showing, totalAvailable, limit, hasMore, nextCursor)

} // namespace quarry
