#pragma once

#include <optional>
#include <string>

#include "QuarryCore/Error/ErrorEnvelope.h"
#include "QuarryCore/JSON/Record.h"

namespace quarry {

// What one liveness probe did: whether it called Grok, whether the answer held the token, why
// it made no call, or why it failed.
struct GrokLivenessProbeResult {
    bool ran = false;
    bool success = false;
    std::optional<std::string> skippedReason;
    std::optional<ErrorEnvelope> error;

    bool operator==(const GrokLivenessProbeResult&) const = default;
};
QY_RECORD(GrokLivenessProbeResult, ran, success, skippedReason, error)

} // namespace quarry
