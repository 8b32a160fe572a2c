#pragma once

#include <cstdint>
#include <filesystem>

namespace quarry {

// Removes the session files that relevance-judging Grok sessions leave in the session folder.
struct StaleJudgeSessionGC {
    // Deletes every "*.json" file (extension exactly "json") directly in `sessionRoot` whose
    // name holds "monitor-relevance", whatever its age, and logs each one. Returns how many
    // went; a folder that cannot be listed gives 0. Never fails.
    static std::int64_t run(const std::filesystem::path& sessionRoot);
};

} // namespace quarry
