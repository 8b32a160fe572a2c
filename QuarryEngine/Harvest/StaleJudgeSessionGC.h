#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>

#include "QuarryCore/JSON/Timestamp.h"

namespace quarry {

// Removes the session files that relevance-judging Grok sessions leave in the session folder.
struct StaleJudgeSessionGC {
    // A judge session's file younger than this may belong to a judging or replay in progress.
    static constexpr std::chrono::hours staleAge{24};

    // Deletes every "*.json" file (extension exactly "json") directly in `sessionRoot` whose
    // name holds "monitor-relevance" and whose modification time is more than `staleAge`
    // before `now`, and logs each one. A file whose time cannot be read is kept. Returns how
    // many went; a folder that cannot be listed gives 0. Never fails.
    static std::int64_t run(const std::filesystem::path& sessionRoot, Timestamp now);
};

} // namespace quarry
