/*
 * Makes one small Grok call to learn whether Grok answers again, and turns the outcome into a
 * result. The health record decides whether a probe is due and is stamped before the gateway is
 * asked. A call that fails is passed on with its error, while an answer without the token is also
 * recorded as a failure here.
 */
#include "QuarryEngine/Grok/GrokLivenessProbe.h"

#include "QuarryCore/Text/Text.h"

namespace quarry {

// grok_ is declared before health_ and so is built first; the fallback reads the member because
// the parameter has already been moved from.
GrokLivenessProbe::GrokLivenessProbe(GrokCLIService grok, std::shared_ptr<GrokHealth> health)
    : grok_(std::move(grok)), health_(health ? std::move(health) : grok_.health()) {}

GrokLivenessProbeResult GrokLivenessProbe::run(bool force, const std::string& model,
                                               std::stop_token stop) const {
    if (!health_->shouldRunLivenessProbe(Timestamp::now(), force))
        return {false, false, std::string(skippedReason), std::nullopt};
    // Stamped before the call, so that a probe that hangs or fails still counts as made.
    health_->markLivenessProbeStarted(Timestamp::now());

    GrokAskRequest request;
    request.prompt = std::string(prompt);
    request.contextId = std::string(contextId);
    request.model = model;
    request.fresh = true;
    request.preferWarm = false;
    request.enableWebSearch = false;
    // One turn and no web search keep the probe's cost down.
    request.maxTurns = 1;
    request.allowColdFallback = true;
    request.callKind = GrokCallKind::liveness;
    auto answer = grok_.ask(request, std::move(stop));

    if (!answer.success) {
        auto error = answer.error ? *answer.error
                                  : ErrorEnvelope::plain("GROK_RUN_FAILED",
                                                         "Grok liveness probe failed", false);
        return {true, false, std::nullopt, error};
    }
    auto text = Text::trimWhitespaceAndNewlines(answer.answer.value_or(""));
    // A substring match, so `QUARRY_READY.` or a sentence around the token passes; an absent
    // answer was turned into empty text and fails.
    if (text.find(expectedToken) != std::string::npos)
        return {true, true, std::nullopt, std::nullopt};
    ErrorEnvelope error{"GROK_PROBE_FAILED",
                        "Grok liveness probe did not return QUARRY_READY.",
                        std::nullopt,
                        std::nullopt,
                        false,
                        true,
                        std::nullopt,
                        std::nullopt};
    // The gateway counted the call as a billed success; the wrong answer is a failure all the
    // same.
    health_->recordFailure(error);
    return {true, false, std::nullopt, error};
}

} // namespace quarry
