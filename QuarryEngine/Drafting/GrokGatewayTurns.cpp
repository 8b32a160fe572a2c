/*
 * Wraps a GrokCLIService in the two callables the drafting code takes. The one-shot turn forwards
 * to the service; the streamed one pulls items in a loop, hands events to the consumer and turns
 * the stream's end into a GrokStreamEnd, with endOf sorting the errors.
 */
#include "QuarryEngine/Drafting/GrokGatewayTurns.h"

namespace quarry::GrokGatewayTurns {

namespace {

GrokStreamEnd endOf(const GrokStreamError& error) {
    if (const auto* refused = std::get_if<GrokCLIStreamingError>(&error)) {
        // Only a readiness refusal passes its envelope on; any other kind of refusal is reported
        // as invalidPrompt without one.
        if (refused->kind == GrokCLIStreamingError::Kind::readiness)
            return {GrokStreamEnd::Kind::readiness, refused->envelope};
        return {GrokStreamEnd::Kind::invalidPrompt, std::nullopt};
    }
    // The agent's error, an agent that could not start, or the producing side stopped.
    return {GrokStreamEnd::Kind::failed, std::nullopt};
}

} // namespace

GrokTurn ask(GrokCLIService grok) {
    return [grok = std::move(grok)](const GrokAskRequest& request) { return grok.ask(request); };
}

GrokStreamingTurn askStreaming(GrokCLIService grok) {
    return [grok = std::move(grok)](const GrokAskRequest& request,
                                    const GrokStreamConsumer& consume) -> GrokStreamEnd {
        GrokAskStream stream = grok.askStreaming(request);
        for (;;) {
            // The gateway's stream always ends: its turns have deadlines of their own.
            GrokAskStream::Item item = stream.next();
            if (auto* event = std::get_if<ACPTurnEvent>(&item)) {
                // With an empty consumer the events are dropped, but the stream is still read to
                // its end.
                if (consume && !consume(*event)) {
                    stream.cancel();
                    return {GrokStreamEnd::Kind::stopped, std::nullopt};
                }
                continue;
            }
            if (auto* ended = std::get_if<GrokAskStream::Ended>(&item)) {
                if (!ended->error) return {GrokStreamEnd::Kind::finished, std::nullopt};
                return endOf(*ended->error);
            }
        }
    };
}

} // namespace quarry::GrokGatewayTurns
