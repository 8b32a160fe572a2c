#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "QuarryCore/Agent/AgentProjectionBenchmark.h"
#include "QuarryCore/Agent/ToolPayloadSample.h"
#include "QuarryCore/JSON/Record.h"

namespace quarry {

// What the agent interface costs an agent in tokens, and how fast card projection is. A
// diagnostic: reported, never acted on.
struct AgentTokenStatsReport {
    Timestamp generatedAt;
    // Compact JSON of the tool definitions that tools/list returns.
    std::int64_t catalogTaxBytes;
    std::int64_t catalogEstimatedTokens;
    // In the order measured.
    std::vector<ToolPayloadSample> payloadSamples;
    // The five largest samples, largest first.
    std::vector<ToolPayloadSample> fattestReads;
    std::optional<double> catalogToPayloadRatio;
    AgentProjectionBenchmark representativeProjection;
    AgentProjectionBenchmark stressProjection;
    bool slice3DeckRecommended;
    bool slice7LazySchemasRecommended;
    std::map<std::string, std::string> recommendedDefaults;

    // The report with every derived field computed from the measurements by the fixed rules.
    static AgentTokenStatsReport make(Timestamp generatedAt, std::int64_t catalogTaxBytes,
                                      std::vector<ToolPayloadSample> payloadSamples,
                                      AgentProjectionBenchmark representativeProjection,
                                      AgentProjectionBenchmark stressProjection,
                                      std::map<std::string, std::string> recommendedDefaults);

    static std::vector<ToolPayloadSample> fattest(const std::vector<ToolPayloadSample>& samples);
    // The catalogue over the first "default_cards" sample; none without one of at least 1 byte.
    static std::optional<double> ratio(std::int64_t catalogTaxBytes,
                                       const std::vector<ToolPayloadSample>& samples);

    bool operator==(const AgentTokenStatsReport&) const = default;
};
QY_RECORD(AgentTokenStatsReport, generatedAt, catalogTaxBytes, catalogEstimatedTokens,
          payloadSamples, fattestReads, catalogToPayloadRatio, representativeProjection,
          stressProjection, slice3DeckRecommended, slice7LazySchemasRecommended,
          recommendedDefaults)

} // namespace quarry
