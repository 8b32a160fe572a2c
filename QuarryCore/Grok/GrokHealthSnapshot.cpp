/*
 * Builds snapshots in three ways: from given values, as a blank state for one moment, or from
 * JSON. Decoding starts from the blank state and then overwrites it member by member, so a partly
 * filled object still gives a complete snapshot. Negative counters are raised only on the first
 * path; a decoded -3 stays -3.
 */
#include "QuarryCore/Grok/GrokHealthSnapshot.h"

#include <algorithm>
#include <cmath>

#include "QuarryCore/JSON/Codec.h"

namespace quarry {

GrokHealthSnapshot GrokHealthSnapshot::make(
    bool circuitOpen, bool quotaBlocked, std::int64_t consecutiveFailures,
    std::int64_t consecutiveQuotaFailures, std::int64_t callsToday, std::int64_t agentTurnsToday,
    std::map<std::string, std::int64_t> callsByKindToday, std::int64_t estimatedInputCharsToday,
    Timestamp callsDayStart, std::optional<Timestamp> lastSuccessAt,
    std::optional<Timestamp> lastFailureAt, std::optional<std::string> lastFailureCode,
    std::optional<std::string> lastFailureMessage,
    std::optional<Timestamp> sustainedFailureNotifiedAt, std::optional<Timestamp> quotaNotifiedAt,
    std::optional<Timestamp> circuitOpenedAt, Timestamp updatedAt, std::int64_t xApiReadsToday,
    double xApiEstimatedUsdToday, std::optional<Timestamp> lastLivenessProbeAt) {
    const auto atLeastZero = [](std::int64_t v) { return std::max<std::int64_t>(v, 0); };
    // The values are matched to the fields by position, so this list must follow the declaration
    // order in the struct. Many neighbours share a type, and swapping two of them would still
    // compile. The two failure streaks pass through without a lower bound.
    return {circuitOpen, quotaBlocked, consecutiveFailures, consecutiveQuotaFailures,
            atLeastZero(callsToday), atLeastZero(agentTurnsToday), std::move(callsByKindToday),
            atLeastZero(estimatedInputCharsToday), callsDayStart, lastSuccessAt, lastFailureAt,
            std::move(lastFailureCode), std::move(lastFailureMessage), sustainedFailureNotifiedAt,
            quotaNotifiedAt, circuitOpenedAt, updatedAt, atLeastZero(xApiReadsToday),
            // NaN compares false, so it takes the 0 branch as well.
            xApiEstimatedUsdToday >= 0 ? xApiEstimatedUsdToday : 0.0, lastLivenessProbeAt};
}

GrokHealthSnapshot GrokHealthSnapshot::fresh(Timestamp now) {
    GrokHealthSnapshot s;
    s.callsDayStart = now;
    s.updatedAt = now;
    return s;
}

GrokHealthSnapshot GrokHealthSnapshot::qyDecodeJSON(const boost::json::value& value,
                                                    const json::PathFrame* path) {
    const boost::json::object* obj = value.if_object();
    if (!obj) json::fail(path, std::string("expected an object, found ") + json::kindName(value));
    GrokHealthSnapshot out = fresh(Timestamp::now());
    // Visits the members registered for the record, so a key that is not among them is ignored
    // rather than rejected.
    boost::mp11::mp_for_each<json::Members<GrokHealthSnapshot>>([&](auto D) {
        const boost::json::value* member = obj->if_contains(D.name);
        // Leaves only this member's turn, not the whole decode; the field keeps its fresh value.
        if (!member || member->is_null()) return;
        // Links the key to the enclosing path, so a failure deeper down can be traced to its
        // place.
        json::PathFrame frame{path, D.name};
        json::decodeValue(*member, out.*D.pointer, &frame);
    });
    return out;
}

} // namespace quarry
