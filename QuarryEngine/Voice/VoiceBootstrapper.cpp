/*
 * Turns one Grok answer about a handle's public posts into a checked voice generation. Both ways
 * of calling send the same GrokAskRequest from turn(), which wraps the text of prompt(), and both
 * hand the full answer to fromAnswer(), which decodes it and passes it to validated(). The
 * one-shot path is a stored function set up in the constructor, while the streamed path collects
 * the answer from its delta events first. Every outcome is returned as a VoiceBootstrapResult that
 * carries the raw answer text if there is one.
 */
#include "QuarryEngine/Voice/VoiceBootstrapper.h"

#include "QuarryCore/JSON/CoreJSON.h"
#include "QuarryCore/JSON/JSONExtract.h"
#include "QuarryCore/Text/Text.h"
#include "QuarryEngine/Drafting/GrokGatewayTurns.h"

namespace quarry {

namespace {

// The input JSON of the prompt.
struct BootstrapInput {
    // CoreJSON writes these two fields into the prompt, so user text with quotes or line breaks
    // stays inside its JSON string.
    std::string handle;
    std::string offerHint;
};
QY_RECORD(BootstrapInput, handle, offerHint)

ErrorEnvelope envelope(std::string code, std::string message) {
    return ErrorEnvelope::plain(std::move(code), std::move(message), true);
}

// The values are positional: success flag, two slots this class leaves empty, the generation, the
// raw answer, the error. A failure keeps the raw answer so the caller can still see what Grok
// said.
VoiceBootstrapResult failure(ErrorEnvelope error, std::optional<std::string> rawAnswer) {
    return VoiceBootstrapResult{false,        std::nullopt,         std::nullopt,
                                std::nullopt, std::move(rawAnswer), std::move(error)};
}

// For failures that bring no envelope of their own: the message is wrapped under
// VOICE_BOOTSTRAP_FAILED.
VoiceBootstrapResult failure(std::string message, std::optional<std::string> rawAnswer) {
    return failure(envelope(VoiceBootstrapper::errorCode, std::move(message)),
                   std::move(rawAnswer));
}

} // namespace

// The stored function owns its copy of the Grok turn and calls only static members. It does not
// capture this, so a copied or moved bootstrapper keeps working.
VoiceBootstrapper::VoiceBootstrapper(GrokTurn grok, std::optional<GrokStreamingTurn> streaming)
    : streaming_(std::move(streaming)) {
    generate_ = [grok = std::move(grok)](const VoiceBootstrapRequest& request) {
        GrokAskResult result = grok(turn(request));
        if (!result.success) {
            // An envelope from the turn wins over the general message, because it says more
            // precisely what went wrong.
            if (result.error) return failure(*result.error, result.answer);
            return failure("Voice bootstrap failed.", result.answer);
        }
        // A successful turn without an answer is read as empty text, which holds no JSON and so
        // ends as a failure in fromAnswer.
        return fromAnswer(result.answer.value_or(""), result.answer);
    };
}

VoiceBootstrapper::VoiceBootstrapper(const GrokCLIService& grok)
    : VoiceBootstrapper(GrokGatewayTurns::ask(grok), GrokGatewayTurns::askStreaming(grok)) {}

// The context id is built from the handle as given: "quarry" becomes "voice-bootstrap:quarry".
// Nothing is normalized here, so a handle spelled in other letter case gets another context id.
GrokAskRequest VoiceBootstrapper::turn(const VoiceBootstrapRequest& request) {
    GrokAskRequest ask;
    ask.prompt = prompt(request);
    ask.contextId = "voice-bootstrap:" + request.handle;
    ask.model = request.model;
    ask.fresh = request.fresh;
    ask.preferWarm = true;
    // Reading the account's public posts needs Grok's X retrieval.
    ask.enableWebSearch = true;
    ask.allowColdFallback = true;
    ask.callKind = GrokCallKind::other;
    return ask;
}

// The handle is expected without its at-sign, since the text puts one before it. The keys asked
// for at the end must stay in step with the fields of VoiceBootstrapGeneration, which fromAnswer
// decodes. The number of anchors is only a request to Grok: validated() does not count them, so a
// shorter list is still accepted.
std::string VoiceBootstrapper::prompt(const VoiceBootstrapRequest& request) {
    return "You distill how this person adds value in conversations on X, for Quarry's manual "
           "outreach drawer.\n\nInput JSON:\n" +
           CoreJSON::string(BootstrapInput{request.handle, request.offerHint.value_or("")}) +
           "\n\nUse Grok's X retrieval for public material from @" + request.handle +
           ": recent posts, replies, bio, and pinned post when available. Do not ask for "
           "credentials, do not scrape, and do not invent private facts.\n"
           "\n"
           "What good looks like on X: attention is earned by weaving a genuinely useful "
           "thought into a conversation (a specific insight, a lived experience, a sharp "
           "question) and letting people discover the person from their profile. You do NOT "
           "open with a pitch, a \"FREE\", or a dropped link.\n"
           "\n"
           "So learn their CONVERSATIONAL voice, not their marketing voice:\n"
           "- voice: how they write when being helpful in a reply (tone, length, phrasing, "
           "plainness). The peer-in-the-thread voice, not the promo voice.\n"
           "- offer: what they build or sell and for whom, only as quiet background context a "
           "reply might lightly draw on, never as a sales line.\n"
           "- styleAnchors: 5 to 8 VERBATIM public replies or posts where they added real value "
           "in a conversation, a varied set across different conversations. Always return at "
           "least 5 when the account has enough material, and never fewer than 3. Pick their "
           "most useful, human, non-promotional examples; none that lead with a pitch, say "
           "\"FREE\", drop a link or read like an ad. When most of their posts are promotional, "
           "pick the least salesy ones and lean the voice toward how they would sound being "
           "genuinely helpful.\n"
           "\n"
           "Return STRICT JSON and nothing else:\n"
           "{\n"
           "  \"voice\": \"short, editable description of how this person sounds when adding "
           "value in a reply\",\n"
           "  \"offer\": \"short, editable description of what they build/sell and for whom "
           "(background context only)\",\n"
           "  \"styleAnchors\": [\"verbatim helpful reply\", \"another genuinely useful, "
           "non-promotional example\", \"a third\", \"a fourth\", \"a fifth\"]\n"
           "}";
}

VoiceBootstrapResult VoiceBootstrapper::validated(const VoiceBootstrapGeneration& generation,
                                                  std::optional<std::string> rawAnswer) {
    // Cleaning comes before the check, so a voice or offer made of blanks alone counts as empty
    // and is refused.
    VoiceBootstrapGeneration cleaned = generation.cleaned();
    if (cleaned.voice.empty() || cleaned.offer.empty())
        return failure("Voice bootstrap returned an empty voice or offer.", std::move(rawAnswer));
    return VoiceBootstrapResult{
        true, std::nullopt, std::nullopt, std::move(cleaned), std::move(rawAnswer), std::nullopt};
}

// The text to decode and the text to report are separate arguments, so a missing answer can be
// decoded as empty yet still be reported as missing.
VoiceBootstrapResult VoiceBootstrapper::fromAnswer(const std::string& answer,
                                                   std::optional<std::string> rawAnswer) {
    auto generation = JSONExtract::decode<VoiceBootstrapGeneration>(answer);
    if (!generation)
        return failure("Grok returned non-JSON voice bootstrap payload.", std::move(rawAnswer));
    return validated(*generation, std::move(rawAnswer));
}

VoiceBootstrapResult VoiceBootstrapper::build(const VoiceBootstrapRequest& request) const {
    return generate_(request);
}

VoiceBootstrapResult VoiceBootstrapper::buildStreaming(const VoiceBootstrapRequest& request,
                                                       const EventCallback& onEvent) const {
    // On this fallback the callback is never called; the caller only gets the final result.
    if (!streaming_) return build(request);
    std::string answer;
    // The handler holds the answer and the callback by reference, so the turn must be done with it
    // before it returns its end. An empty callback is allowed and lets the turn run through. When
    // the callback returns false, the text of that event is not added to the answer.
    GrokStreamEnd end = (*streaming_)(turn(request), [&](const ACPTurnEvent& event) {
        // The caller sees each event before the answer grows by it.
        if (onEvent && !onEvent(event)) return false;
        // Other kinds of event are shown to the caller but must stay out of the answer, or the
        // text would no longer decode as the JSON asked for.
        if (event.kind == ACPTurnEvent::Kind::answerDelta) answer += event.text;
        return true;
    });
    switch (end.kind) {
    case GrokStreamEnd::Kind::finished:
        return fromAnswer(answer, answer);
    // An end of this kind without an envelope leaves the switch and gets the general message
    // below.
    case GrokStreamEnd::Kind::readiness:
        if (end.error) return failure(*end.error, answer);
        break;
    case GrokStreamEnd::Kind::stopped:
        // A stop gets its own catalogue code, so the caller can tell it from a failed turn. The
        // part of the answer received so far is still reported, but not decoded.
        return failure(ErrorEnvelope::fromCatalog("GROK_CANCELLED",
                                                  "Voice bootstrap was stopped before the answer "
                                                  "was complete."),
                       answer);
    case GrokStreamEnd::Kind::invalidPrompt:
    case GrokStreamEnd::Kind::failed:
        break;
    }
    return failure("Voice bootstrap stream failed.", answer);
}

} // namespace quarry
