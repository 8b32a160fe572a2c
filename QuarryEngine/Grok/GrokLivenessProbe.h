#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "QuarryEngine/Grok/GrokCLIService.h"
#include "QuarryEngine/Grok/GrokHealth.h"
#include "QuarryEngine/Grok/GrokLivenessProbeResult.h"

namespace quarry {

// While Grok is paused for exhausted credits nothing else finds out when they are back: when a
// probe is due, this asks Grok for one fixed token and lets the gateway's own bookkeeping record
// the outcome, so that a good answer lifts the block and closes the circuit.
class GrokLivenessProbe {
public:
    static constexpr std::string_view prompt = "Reply with the single token QUARRY_READY";
    static constexpr std::string_view expectedToken = "QUARRY_READY";
    static constexpr std::string_view contextId = "grok-liveness";
    static constexpr std::string_view skippedReason = "rate_limited_or_x_api_always";

    // Absent `health`: the gateway's own record.
    GrokLivenessProbe(GrokCLIService grok, std::shared_ptr<GrokHealth> health = nullptr);

    // At most one Grok call, when due (or forced); never throws, never retries.
    GrokLivenessProbeResult run(bool force, const std::string& model,
                                std::stop_token stop = {}) const;

    const GrokCLIService& grok() const { return grok_; }
    const std::shared_ptr<GrokHealth>& health() const { return health_; }

private:
    GrokCLIService grok_;
    std::shared_ptr<GrokHealth> health_;
};

} // namespace quarry
