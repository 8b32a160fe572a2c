/*
 * Decides whether a replay may write to a folder by turning it and each temporary directory into
 * the same plain form and comparing the two as text.
 */
#include "cli/Replay/MonitorSetupReplayPath.h"

#include <system_error>
#include <vector>

namespace quarry {
namespace fs = std::filesystem;

std::string MonitorSetupReplayPath::standardized(const fs::path& path) {
    std::error_code ec;
    fs::path absolute = fs::absolute(path, ec);
    if (ec) absolute = path;
    // Unlike canonical(), this accepts a path whose last parts do not exist yet.
    fs::path resolved = fs::weakly_canonical(absolute, ec);
    if (ec) resolved = absolute.lexically_normal();
    std::string text = resolved.lexically_normal().string();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return text;
}

bool MonitorSetupReplayPath::isSafeReplayRoot(const fs::path& root) {
    const std::string path = standardized(root);
    std::vector<fs::path> candidates;
    std::error_code ec;
    if (auto temporary = fs::temp_directory_path(ec); !ec) candidates.push_back(temporary);
    candidates.emplace_back("/tmp");
    candidates.emplace_back("/private/tmp");
    for (const auto& candidate : candidates) {
        std::string prefix = standardized(candidate);
        if (path == prefix) return true;
        // The added separator keeps "/tmp-other" from passing as a folder below "/tmp".
        if (prefix.empty() || prefix.back() != '/') prefix += '/';
        if (path.compare(0, prefix.size(), prefix) == 0) return true;
    }
    return false;
}

} // namespace quarry
