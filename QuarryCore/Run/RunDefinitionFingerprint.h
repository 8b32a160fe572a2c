#pragma once

#include <string>

#include "QuarryCore/JSON/Record.h"

namespace quarry {

// Identifies a run definition: its stable hash and, for people, the trimmed query.
struct RunDefinitionFingerprint {
    std::string hash;
    std::string summary;

    bool operator==(const RunDefinitionFingerprint&) const = default;
};
QY_RECORD(RunDefinitionFingerprint, hash, summary)

} // namespace quarry
