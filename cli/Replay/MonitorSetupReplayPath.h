#pragma once

#include <filesystem>
#include <string>

namespace quarry {

// Where the developer replays may write: only inside a temporary directory.
struct MonitorSetupReplayPath {
    // True when `root`, with its symbolic links resolved and its "." and ".." parts removed, is
    // the system's temporary directory, "/tmp" or "/private/tmp", or lies below one of them.
    static bool isSafeReplayRoot(const std::filesystem::path& root);

    // The path with symbolic links resolved as far as it exists and "." and ".." removed,
    // without a trailing separator.
    static std::string standardized(const std::filesystem::path& path);
};

} // namespace quarry
