#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

#include "QuarryCore/JSON/Record.h"
#include "QuarryCore/Monitor/MonitorEmailDelivery.h"

namespace quarry {

// Which window, delivery modes and how many lines per monitor a digest covers. Every field is
// optional; an empty request asks for every strong, unhidden post of digest and instant monitors.
struct LeadDigestRequest {
    // Wins over `sinceHours`.
    std::optional<Timestamp> since;
    std::optional<double> sinceHours;
    std::optional<std::vector<MonitorEmailDelivery>> modes;
    // A negative limit counts as 0.
    std::optional<std::int64_t> limitPerMonitor;

    // The largest `sinceHours` either way; a larger one counts as this (about a thousand
    // years, so that the start stays a time that can be written).
    static constexpr double maxSinceHours = 1e7;

    // The start of the window for a digest made at `now`; absent when there is none.
    std::optional<Timestamp> windowStart(Timestamp now) const {
        if (since) return since;
        if (sinceHours && !std::isnan(*sinceHours)) {
            const double hours = std::clamp(*sinceHours, -maxSinceHours, maxSinceHours);
            return now.addingSeconds(-hours * 3600.0);
        }
        if (sinceHours) return now;
        return std::nullopt;
    }

    bool operator==(const LeadDigestRequest&) const = default;
};
QY_RECORD(LeadDigestRequest, since, sinceHours, modes, limitPerMonitor)

} // namespace quarry
