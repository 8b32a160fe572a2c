#pragma once

#include <string>
#include <vector>

namespace quarry {

// The files `cmake --install` puts in the prefix, relative to it ("bin/Quarry"): the only ones
// an update may replace or add.
struct InstalledFiles {
    static const std::vector<std::string>& relativePaths();
    static bool contains(const std::string& relativePath);
};

} // namespace quarry
