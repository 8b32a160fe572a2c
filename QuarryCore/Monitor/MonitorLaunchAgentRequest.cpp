/*
 * Builds a request with its two timing values forced up to their lower limits, leaving the other
 * arguments as given.
 */
#include "QuarryCore/Monitor/MonitorLaunchAgentRequest.h"

#include <cmath>
#include <utility>

namespace quarry {

MonitorLaunchAgentRequest MonitorLaunchAgentRequest::make(
    MonitorLaunchAgentAction action, std::string label, std::int64_t intervalSeconds,
    std::optional<std::string> qryPath, std::optional<std::string> quarryHome,
    std::optional<std::string> launchAgentsDirectory, std::optional<std::string> logDirectory,
    std::string model, bool fresh, double staggerSeconds) {
    // The initializer is positional, so its order must follow the field declarations. An interval
    // of 30 becomes 60 and 90 stays; a stagger of -2.5 becomes 0.
    return MonitorLaunchAgentRequest{
        action,
        std::move(label),
        intervalSeconds < minimumIntervalSeconds ? minimumIntervalSeconds : intervalSeconds,
        std::move(qryPath),
        std::move(quarryHome),
        std::move(launchAgentsDirectory),
        std::move(logDirectory),
        std::move(model),
        fresh,
        // NaN fails every comparison, so it lands on 0 with the negatives.
        staggerSeconds >= 0 ? staggerSeconds : 0.0,
    };
}

} // namespace quarry
