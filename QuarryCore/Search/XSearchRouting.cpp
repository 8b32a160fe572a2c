/*
 * Chooses the search backend from the X API mode, Grok's state and the key; the X API is never
 * picked without a verified key.
 */
#include "QuarryCore/Search/XSearchRouting.h"

namespace quarry {

std::optional<HarvestBackend> XSearchRouting::pickBackend(XAPIMode xApiMode, bool grokBlocked,
                                                          bool grokBudgetExceeded,
                                                          bool hasVerifiedKey) {
    if (xApiMode == XAPIMode::always && hasVerifiedKey) return HarvestBackend::xApi;
    // Also reached in "always" mode when there is no verified key, so Grok can still serve then.
    if (!grokBlocked && !grokBudgetExceeded) return HarvestBackend::grok;
    if (xApiMode == XAPIMode::fallback && hasVerifiedKey) return HarvestBackend::xApi;
    return std::nullopt;
}

bool XSearchRouting::harvestFallbackReady(XAPIMode xApiMode, bool hasVerifiedKey) {
    return hasVerifiedKey && (xApiMode == XAPIMode::fallback || xApiMode == XAPIMode::always);
}

} // namespace quarry
