#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "QuarryCore/Agent/AgentProjectionBenchmark.h"
#include "QuarryCore/Agent/AgentTokenStatsReport.h"
#include "QuarryCore/Agent/ToolPayloadSample.h"
#include "QuarryCore/Environment/QuarryEnvironment.h"
#include "QuarryCore/JSON/CoreJSON.h"
#include "QuarryCore/Post/CaughtPost.h"

namespace quarry {

class QuarryBackend;

// What an outside agent pays, in bytes and estimated tokens, to read the product through its
// tools: the tool catalogue, eight typical answers and the card projection at two scales. The
// answers are measured on two throw-away fixture folders, never on the user's data.
struct AgentTokenStatsReporter {
    // The eight answers, in the order they are reported, taken from one backend.
    static std::vector<ToolPayloadSample> payloadSamples(const QuarryBackend& backend);
    // The compact JSON size of the tool catalogue; 0 when it cannot be encoded.
    static std::int64_t catalogTaxBytes();
    static AgentProjectionBenchmark benchmarkProjection(const std::vector<CaughtPost>& posts);
    // Builds a fixture of 100 and one of 1,000 posts and measures; never fails. The fixtures
    // live in folders of their own inside the environment's folder for short-lived files,
    // removed at the end, and start their children in `environment`.
    static AgentTokenStatsReport report(Timestamp now, const QuarryEnvironment& environment);

    // The shared JSON text's size of `value`; 0 bytes (1 token) when it cannot be encoded.
    template <class T>
    static ToolPayloadSample encodedSample(std::string tool, std::string label, const T& value) {
        std::int64_t bytes = 0;
        try {
            bytes = static_cast<std::int64_t>(CoreJSON::encode(value).size());
        } catch (...) {
            bytes = 0;
        }
        return ToolPayloadSample::measured(std::move(tool), std::move(label), bytes);
    }
};

} // namespace quarry
