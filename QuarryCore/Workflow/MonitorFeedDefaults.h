#pragma once

#include <cstdint>

namespace quarry {

// Default page sizes of the agent-facing lists.
struct MonitorFeedDefaults {
    // A feed page when the request names no limit.
    static constexpr std::int64_t engineLimit = 20;
    // The agent feed tool's default limit.
    static constexpr std::int64_t mcpLimit = 5;
    // The lead inbox listing.
    static constexpr std::int64_t leadInboxLimit = 50;
};

} // namespace quarry
