#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "QuarryCore/Driver/GrokDefaults.h"
#include "QuarryCore/Grok/GrokCostEstimate.h"
#include "QuarryCore/Grok/GrokHealthSnapshot.h"
#include "QuarryCore/Grok/HarvestFallbackStatus.h"
#include "QuarryCore/JSON/Record.h"

namespace quarry {

// Everything shown about Grok health at one moment.
struct GrokHealthStatus {
    GrokHealthSnapshot snapshot;
    GrokCostEstimate estimate;
    bool economyMode = false;
    // Neither Grok nor the X API can harvest.
    bool monitorsPaused = false;
    bool recentQuotaLikeFailures = false;
    // Present exactly while the monitors are paused.
    std::optional<std::string> userMessage;
    std::string grokUsageURL;
    std::optional<HarvestFallbackStatus> harvestFallback;

    static constexpr std::string_view defaultUsageURL = GrokDefaults::usageURL;
    static constexpr std::string_view pausedMessage =
        "Grok credits are used up or unavailable. Add credits in Grok, or connect your X API key "
        "in Settings \u2014 $5 for 1,000 search results at X's direct rate.";

    // The status with the pause, its message and the usage page derived from `harvestFallback`.
    static GrokHealthStatus make(GrokHealthSnapshot snapshot, GrokCostEstimate estimate,
                                 bool economyMode, bool recentQuotaLikeFailures,
                                 HarvestFallbackStatus harvestFallback);

    bool operator==(const GrokHealthStatus&) const = default;
};
QY_RECORD(GrokHealthStatus, snapshot, estimate, economyMode, monitorsPaused,
          recentQuotaLikeFailures, userMessage, grokUsageURL, harvestFallback)

} // namespace quarry
