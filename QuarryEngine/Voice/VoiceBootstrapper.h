#pragma once

#include <functional>
#include <optional>
#include <string>

#include "QuarryCore/Voice/VoiceBootstrapGeneration.h"
#include "QuarryCore/Voice/VoiceBootstrapRequest.h"
#include "QuarryCore/Voice/VoiceBootstrapResult.h"
#include "QuarryEngine/Drafting/DraftingHooks.h"
#include "QuarryEngine/Grok/GrokCLIService.h"

namespace quarry {

// Learns how the user writes: asks Grok, with web search, to read the handle's public posts
// and answer with a short voice, a short offer and verbatim example posts, then checks and
// trims that answer. Stores nothing (the voice store does) and never fills the result's
// identity or profile. Never throws; an immutable value, safe from any thread.
class VoiceBootstrapper {
public:
    using Generate = std::function<VoiceBootstrapResult(const VoiceBootstrapRequest&)>;
    // Receives each event of the streamed turn, in order; false stops the bootstrap, which ends
    // the turn and shuts its Grok worker down.
    using EventCallback = std::function<bool(const ACPTurnEvent&)>;

    static constexpr const char* errorCode = "VOICE_BOOTSTRAP_FAILED";

    // One-shot through `grok`; without a streaming turn, streaming falls back to it.
    explicit VoiceBootstrapper(GrokTurn grok, std::optional<GrokStreamingTurn> streaming = {});
    // One-shot and streamed through the Grok gateway.
    explicit VoiceBootstrapper(const GrokCLIService& grok);

    // Waits for the whole answer.
    VoiceBootstrapResult build(const VoiceBootstrapRequest& request) const;
    // Hands every event of the turn to `onEvent` as it arrives, then treats the collected
    // answer text as `build` does. The callback runs on the caller's thread.
    VoiceBootstrapResult buildStreaming(const VoiceBootstrapRequest& request,
                                        const EventCallback& onEvent) const;

    // The same turn for both ways of calling.
    static GrokAskRequest turn(const VoiceBootstrapRequest& request);
    static std::string prompt(const VoiceBootstrapRequest& request);
    // Voice and offer trimmed and required; anchors trimmed, blank ones dropped, no bound on
    // their number.
    static VoiceBootstrapResult validated(const VoiceBootstrapGeneration& generation,
                                          std::optional<std::string> rawAnswer);
    // The result of a complete answer text, reported with `rawAnswer`.
    static VoiceBootstrapResult fromAnswer(const std::string& answer,
                                           std::optional<std::string> rawAnswer);

private:
    Generate generate_;
    std::optional<GrokStreamingTurn> streaming_;
};

} // namespace quarry
