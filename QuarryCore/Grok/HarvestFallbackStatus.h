#pragma once

#include <optional>
#include <string>

#include "QuarryCore/Grok/XAPIMode.h"
#include "QuarryCore/JSON/Record.h"

namespace quarry {

// Which search backend the next harvest would use, and whether Grok and the X API are usable.
struct HarvestFallbackStatus {
    bool grokAvailable = false;
    bool xApiAvailable = false;
    // "grok" or "x-api"; absent when neither can harvest.
    std::optional<std::string> activeBackend;
    // The stored X API mode's raw value.
    std::string xApiMode;

    // The state for a Grok availability, whether a verified X API key is stored, and the mode.
    static HarvestFallbackStatus make(bool grokAvailable, bool verifiedKeyStored, XAPIMode mode);

    bool operator==(const HarvestFallbackStatus&) const = default;
};
QY_RECORD(HarvestFallbackStatus, grokAvailable, xApiAvailable, activeBackend, xApiMode)

} // namespace quarry
