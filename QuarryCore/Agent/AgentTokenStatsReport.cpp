/*
 * Computes the derived fields of the token report from raw measurements. make calls ratio and
 * fattest on the samples, then applies fixed thresholds to set the two recommendation flags.
 */
#include "QuarryCore/Agent/AgentTokenStatsReport.h"

#include <algorithm>

namespace quarry {

std::vector<ToolPayloadSample>
AgentTokenStatsReport::fattest(const std::vector<ToolPayloadSample>& samples) {
    std::vector<ToolPayloadSample> out = samples;
    // Stable, so samples of equal size keep their measured order, which also settles which of them
    // make the cut at five.
    std::stable_sort(out.begin(), out.end(),
                     [](const auto& a, const auto& b) { return a.bytes > b.bytes; });
    if (out.size() > 5) out.resize(5);
    return out;
}

std::optional<double> AgentTokenStatsReport::ratio(std::int64_t catalogTaxBytes,
                                                   const std::vector<ToolPayloadSample>& samples) {
    auto it = std::find_if(samples.begin(), samples.end(),
                           [](const auto& s) { return s.label == "default_cards"; });
    // Requiring at least 1 byte also rules out division by zero. Only the first match counts: if
    // it is empty, a later one is not tried.
    if (it == samples.end() || it->bytes < 1) return std::nullopt;
    return static_cast<double>(catalogTaxBytes) / static_cast<double>(it->bytes);
}

AgentTokenStatsReport
AgentTokenStatsReport::make(Timestamp generatedAt, std::int64_t catalogTaxBytes,
                            std::vector<ToolPayloadSample> payloadSamples,
                            AgentProjectionBenchmark representativeProjection,
                            AgentProjectionBenchmark stressProjection,
                            std::map<std::string, std::string> recommendedDefaults) {
    // Both helpers must read the samples before they are moved into the report.
    auto r = ratio(catalogTaxBytes, payloadSamples);
    auto fattestReads = fattest(payloadSamples);
    // Both limits are exclusive: 10 posts in 50 ms is exactly 5 ms each and gives false, while 11
    // posts in 55 ms gives true on elapsed time.
    bool deck = stressProjection.msPerPost > 5.0 || stressProjection.elapsedMs > 50.0;
    // Initialised by position, so the order must match the struct's fields. The ratio limit is
    // inclusive: 1000 over 4000 bytes is 0.25 and sets the flag, while a missing ratio leaves it
    // false.
    return AgentTokenStatsReport{generatedAt,
                                 catalogTaxBytes,
                                 ToolPayloadSample::estimateTokens(catalogTaxBytes),
                                 std::move(payloadSamples),
                                 std::move(fattestReads),
                                 r,
                                 representativeProjection,
                                 stressProjection,
                                 deck,
                                 r.has_value() && *r >= 0.25,
                                 std::move(recommendedDefaults)};
}

} // namespace quarry
