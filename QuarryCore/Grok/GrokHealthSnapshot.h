#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include <boost/json/fwd.hpp>

#include "QuarryCore/JSON/Record.h"

namespace quarry::json {
struct PathFrame;
}

namespace quarry {

// The state of Grok call health: circuit breaker, quota block, failure streaks, the counters of
// one local day and the times of the last notable events. It is also the persisted form of
// Settings/grok-health.json, so every key may be missing when read.
struct GrokHealthSnapshot {
    bool circuitOpen = false;
    bool quotaBlocked = false;
    std::int64_t consecutiveFailures = 0;
    std::int64_t consecutiveQuotaFailures = 0;
    std::int64_t callsToday = 0;
    std::int64_t agentTurnsToday = 0;
    std::map<std::string, std::int64_t> callsByKindToday;
    std::int64_t estimatedInputCharsToday = 0;
    Timestamp callsDayStart;
    std::optional<Timestamp> lastSuccessAt;
    std::optional<Timestamp> lastFailureAt;
    std::optional<std::string> lastFailureCode;
    std::optional<std::string> lastFailureMessage;
    std::optional<Timestamp> sustainedFailureNotifiedAt;
    std::optional<Timestamp> quotaNotifiedAt;
    std::optional<Timestamp> circuitOpenedAt;
    Timestamp updatedAt;
    std::int64_t xApiReadsToday = 0;
    double xApiEstimatedUsdToday = 0;
    std::optional<Timestamp> lastLivenessProbeAt;

    // The memberwise constructor: the four day counters are raised to 0 and the USD figure to 0
    // (not-a-number included); everything else is stored as given. Assigning a field later does
    // not clamp.
    static GrokHealthSnapshot
    make(bool circuitOpen, bool quotaBlocked, std::int64_t consecutiveFailures,
         std::int64_t consecutiveQuotaFailures, std::int64_t callsToday,
         std::int64_t agentTurnsToday, std::map<std::string, std::int64_t> callsByKindToday,
         std::int64_t estimatedInputCharsToday, Timestamp callsDayStart,
         std::optional<Timestamp> lastSuccessAt, std::optional<Timestamp> lastFailureAt,
         std::optional<std::string> lastFailureCode, std::optional<std::string> lastFailureMessage,
         std::optional<Timestamp> sustainedFailureNotifiedAt,
         std::optional<Timestamp> quotaNotifiedAt, std::optional<Timestamp> circuitOpenedAt,
         Timestamp updatedAt, std::int64_t xApiReadsToday, double xApiEstimatedUsdToday,
         std::optional<Timestamp> lastLivenessProbeAt);

    // Both flags off, every counter 0, the day and the update stamped `now`.
    static GrokHealthSnapshot fresh(Timestamp now);

    // Today's Grok work as the daily budget counts it.
    std::int64_t effectiveBillableTurns() const {
        return callsToday > agentTurnsToday ? callsToday : agentTurnsToday;
    }

    // Missing or null keys take the fresh state's values (one decode time for both dates);
    // values of the wrong type fail; nothing is clamped.
    static GrokHealthSnapshot qyDecodeJSON(const boost::json::value& value,
                                           const json::PathFrame* path);

    bool operator==(const GrokHealthSnapshot&) const = default;
};
QY_RECORD(GrokHealthSnapshot, circuitOpen, quotaBlocked, consecutiveFailures,
          consecutiveQuotaFailures, callsToday, agentTurnsToday, callsByKindToday,
          estimatedInputCharsToday, callsDayStart, lastSuccessAt, lastFailureAt, lastFailureCode,
          lastFailureMessage, sustainedFailureNotifiedAt, quotaNotifiedAt, circuitOpenedAt,
          updatedAt, xApiReadsToday, xApiEstimatedUsdToday, lastLivenessProbeAt)

} // namespace quarry
