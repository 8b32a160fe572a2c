/*
 * Assembles the health status from its parts and derives the pause and its message from the two
 * availability flags of the fallback state, so the three cannot disagree at the time of building.
 */
#include "QuarryCore/Grok/GrokHealthStatus.h"

namespace quarry {

GrokHealthStatus GrokHealthStatus::make(GrokHealthSnapshot snapshot, GrokCostEstimate estimate,
                                        bool economyMode, bool recentQuotaLikeFailures,
                                        HarvestFallbackStatus harvestFallback) {
    // Read before `harvestFallback` is moved into the result below. One usable backend is enough
    // to avoid the pause.
    const bool paused = !harvestFallback.grokAvailable && !harvestFallback.xApiAvailable;
    GrokHealthStatus out{std::move(snapshot),
                         std::move(estimate),
                         economyMode,
                         paused,
                         recentQuotaLikeFailures,
                         std::nullopt,
                         std::string(defaultUsageURL),
                         std::move(harvestFallback)};
    if (paused) out.userMessage = std::string(pausedMessage);
    return out;
}

} // namespace quarry
