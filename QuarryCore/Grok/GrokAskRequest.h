#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "QuarryCore/Grok/GrokCallKind.h"

namespace quarry {

// One Grok turn as every caller asks it of the Grok CLI runtime. It lives only in memory and is
// stored exactly as given: the runtime trims and refuses a blank prompt, not the request.
struct GrokAskRequest {
    std::string prompt;
    std::optional<std::string> context;
    std::string contextId;
    std::string model;
    std::optional<std::string> workingDir;
    bool fresh = false;
    bool preferWarm = false;
    bool enableWebSearch = false;
    std::optional<std::string> toolRestriction;
    std::optional<std::int64_t> maxTurns;
    bool allowColdFallback = false;
    GrokCallKind callKind = GrokCallKind::other;

    bool operator==(const GrokAskRequest&) const = default;
};

} // namespace quarry
