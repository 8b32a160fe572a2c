#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "QuarryCore/Judge/JudgeBackendKind.h"

namespace quarry {

// A new judge choice; each absent setting keeps its saved value.
struct JudgeBackendChange {
    JudgeBackendKind backend = JudgeBackendKind::automatic;
    std::optional<std::string> baseURL;
    std::optional<std::string> model;
    std::optional<std::int64_t> batchSize;
    std::optional<std::int64_t> timeoutSeconds;

    bool operator==(const JudgeBackendChange&) const = default;
};

} // namespace quarry
