#pragma once

#include <string_view>

namespace quarry {

struct CensusPath {
    // A version-pinned or cached copy of a tool rather than its stable launcher: under
    // downloads, versions, Caskroom, Cellar or .cache, or with a component like "1.2.3".
    static bool looksEphemeral(std::string_view path);
};

} // namespace quarry
