#pragma once

#include <optional>

#include "QuarryCore/Grok/XAPIMode.h"
#include "QuarryCore/Search/HarvestBackend.h"

namespace quarry {

// Which backend may serve the next search. The X API is a fallback the user opts into; with
// the mode "always" it replaces Grok outright.
struct XSearchRouting {
    XSearchRouting() = delete;

    // None when neither backend may serve.
    static std::optional<HarvestBackend> pickBackend(XAPIMode xApiMode, bool grokBlocked,
                                                     bool grokBudgetExceeded, bool hasVerifiedKey);
    // The X API can take over from Grok.
    static bool harvestFallbackReady(XAPIMode xApiMode, bool hasVerifiedKey);
};

} // namespace quarry
