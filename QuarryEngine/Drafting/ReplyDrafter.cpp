/*
 * Drafts a reply or quote by packing the request into a JSON prompt, asking a model and cleaning
 * the JSON it returns. draft() tries Groq when a client is present and otherwise, or on a miss,
 * hands over to grokGenerate(), which builds the same prompt again. Both routes decode into a
 * ReplyDraftGeneration and pass it to validated(), where the user's own choices replace the
 * model's and the texts are sanitized. Each outcome is a result value that keeps the raw answer
 * when there was one.
 */
#include "QuarryEngine/Drafting/ReplyDrafter.h"

#include <chrono>

#include "QuarryCore/JSON/JSONExtract.h"
#include "QuarryCore/Reply/DraftTextSanitizer.h"
#include "QuarryCore/Reply/ReplyHandoffAddress.h"
#include "QuarryCore/Text/Text.h"
#include "QuarryCore/Time/Elapsed.h"

namespace quarry {

namespace {

// The "Input JSON" of the prompt.
struct ReplyPromptPayload {
    // prompt() fills this struct by position, so the order of the fields must match the
    // initializer there.
    CaughtPost post;
    LeadAccount account;
    std::vector<CaughtPost> priorPosts;
    VoiceProfile voiceProfile;
    ContactHistoryResult contactHistory;
    // The prompt's text refers to requestedMove, instruction, priorDraft and contactHistory by
    // these names; a renamed field needs the wording changed too.
    std::optional<OutreachMove> requestedMove;
    std::optional<ReplyAngle> requestedAngle;
    std::optional<std::string> instruction;
    std::optional<std::string> priorDraft;
};
QY_RECORD(ReplyPromptPayload, post, account, priorPosts, voiceProfile, contactHistory,
          requestedMove, requestedAngle, instruction, priorDraft)

std::optional<std::string> trimmedText(const std::optional<std::string>& text) {
    // Blank text becomes absent. The prompt tells the model to revise when an instruction or prior
    // draft is present, and a string of spaces would otherwise count as one.
    if (!text) return std::nullopt;
    std::string trimmed = Text::trimWhitespaceAndNewlines(*text);
    if (trimmed.empty()) return std::nullopt;
    return trimmed;
}

ReplyDraftGenerationResult failure(std::string message, std::optional<std::string> rawAnswer) {
    // The generation is left out, so a failed result carries only the raw answer and the error.
    return ReplyDraftGenerationResult{
        false, std::nullopt, std::move(rawAnswer),
        ErrorEnvelope::plain(ReplyDrafter::errorCode, std::move(message), true)};
}

const char* flag(bool value) {
    // Spells the value out for the log line, where a bool passed to std::to_string would show as 1
    // or 0.
    return value ? "true" : "false";
}

} // namespace

// groq_ stays empty, and draft() then goes to Grok without trying anything else.
ReplyDrafter::ReplyDrafter(GrokTurn grok, DraftingLog log)
    : grok_(std::move(grok)), log_(std::move(log)) {}

ReplyDrafter::ReplyDrafter(GroqReplyService groq, GrokTurn grokFallback, DraftingLog log)
    : groq_(std::move(groq)), grok_(std::move(grokFallback)), log_(std::move(log)) {}

std::string ReplyDrafter::sanitizeDraftText(std::string_view text) {
    return DraftTextSanitizer::sanitize(text);
}

std::string ReplyDrafter::targetURL(const CaughtPost& post) {
    return ReplyHandoffAddress::postAddress(post.post.url, post.post.handle, post.post.postId);
}

std::string ReplyDrafter::quoteURL(const CaughtPost& post) {
    // Starts from targetURL(), so a quote and a reply point at the same address for a given post.
    return ReplyHandoffAddress::quoteComposeAddress(targetURL(post));
}

std::string ReplyDrafter::prompt(const ReplyDraftGenerationRequest& request) {
    std::vector<CaughtPost> prior = request.priorPosts;
    // Keeps the last five posts in their order: of 8 posts the first 3 are dropped. The size check
    // must come first, because end() - 5 is undefined for a shorter vector.
    if (prior.size() > 5) prior.erase(prior.begin(), prior.end() - 5);
    // The request's move and angle travel as requestedMove and requestedAngle, which keeps them
    // apart from the move and angle the model is to return.
    ReplyPromptPayload payload{request.post,
                               request.account,
                               std::move(prior),
                               request.voiceProfile,
                               request.contactHistory,
                               request.move,
                               request.angle,
                               trimmedText(request.instruction),
                               trimmedText(request.priorDraft)};
    // The keys listed here are the ones the answer is decoded by, so they change together with
    // ReplyDraftGeneration. The punctuation examples write "[em dash]" and "[en dash]" in words,
    // which keeps the forbidden characters out of the fixed text.
    return "You draft a manual X outreach reply or quote for Quarry.\n\nInput JSON:\n" +
           CoreJSON::string(payload) +
           "\n\nReturn STRICT JSON and nothing else:\n"
           "{\n"
           "  \"move\": \"reply or quote; use requestedMove when supplied\",\n"
           "  \"recommendedMove\": \"reply or quote; your router recommendation\",\n"
           "  \"moveReason\": \"one short sentence explaining the recommendation\",\n"
           "  \"angle\": \"helpful, experience, soft_mention, question, or expand\",\n"
           "  \"text\": \"editable draft text only\"\n"
           "}\n"
           "\n"
           "Draft rules:\n"
           "- Lead with genuine value: a specific insight, a relevant experience, or a sharp, "
           "useful response to the source post's exact words. The reply must stand on its own "
           "as worth reading even if the user sold nothing.\n"
           "- Weave, don't pitch. X rewards adding to the conversation, after which people check "
           "the profile. Never open with a pitch; let the user's profile/bio do the selling.\n"
           "- Mention what the user builds ONLY when it directly and naturally helps the person, "
           "and then lightly, as a passing reference. When in doubt, leave it out.\n"
           "- Never write \"FREE\", never drop a link, never sound like an ad or a marketer. No "
           "\"but did you know\", no \"check out\", no CTA. A link only when the person "
           "explicitly asked for one.\n"
           "- Short, casual, X-native, in the user's VoiceProfile conversational voice, like a "
           "knowledgeable peer in the thread.\n"
           "- Use styleAnchors as examples of the user's genuine, helpful voice; do not invent "
           "private context.\n"
           "- For quote, expand with the user's useful take for their audience, value-first, not "
           "promotional.\n"
           "- Use contactHistory to avoid repeating the same move/angle on this person.\n"
           "- If priorDraft or instruction is present, revise the draft accordingly.\n"
           "- No hashtags, no emoji spam, no \"Great question!\", no \"As someone who\", no "
           "corporate filler.\n"
           "- NEVER use U+2014 (em dash) or U+2013 (en dash). They are the single biggest tell "
           "that a reply was written by AI. Use a period, comma, parenthesis or ordinary hyphen "
           "instead; a real person typing fast on X does not reach for em dashes.\n"
           "- The output is copy for a human to edit and manually post; never claim anything was "
           "sent.\n"
           "\n"
           "Punctuation examples:\n"
           "- Bad: \"That makes sense [em dash] replies tend to get more attention than original "
           "posts.\"\n"
           "- Good: \"That makes sense. Replies tend to get more attention than original "
           "posts.\"\n"
           "- Bad: \"I built Quarry [en dash] it finds buyer posts.\"\n"
           "- Good: \"I built Quarry to find buyer posts.\"";
}

ReplyDraftGenerationResult ReplyDrafter::validated(const ReplyDraftGeneration& generation,
                                                   const ReplyDraftGenerationRequest& request,
                                                   std::optional<std::string> rawAnswer) {
    std::string text = sanitizeDraftText(generation.text);
    // Tested after sanitizing, so text that the cleaning reduces to nothing fails too. An empty
    // moveReason is let through.
    if (text.empty()) return failure("Reply draft text was empty.", std::move(rawAnswer));
    // The user's move and angle win over the model's, but recommendedMove stays as the model gave
    // it. If the user asked for a quote and the model answered reply for both, the result has move
    // quote and recommendedMove reply, so the disagreement stays visible.
    ReplyDraftGeneration cleaned{request.move.value_or(generation.move), generation.recommendedMove,
                                 sanitizeDraftText(generation.moveReason),
                                 request.angle.value_or(generation.angle), std::move(text)};
    return ReplyDraftGenerationResult{true, std::move(cleaned), std::move(rawAnswer), std::nullopt};
}

ReplyDraftGenerationResult ReplyDrafter::grokGenerate(const ReplyDraftGenerationRequest& request,
                                                      const GrokTurn& grok,
                                                      const DraftingLog& log) {
    // Taken before the prompt is built, so the logged time covers that work as well as the turn.
    const auto start = std::chrono::steady_clock::now();
    GrokAskRequest ask;
    ask.prompt = prompt(request);
    ask.contextId = contextId;
    ask.model = request.model;
    // Every draft starts a new conversation, whatever the request asked.
    ask.fresh = true;
    ask.preferWarm = true;
    ask.enableWebSearch = false;
    ask.allowColdFallback = true;
    ask.callKind = GrokCallKind::draft;
    GrokAskResult turn = grok(ask);
    // Logged before the success check, so failed turns leave a line with ok=false.
    if (log)
        log("reply", std::string("draft engine=grok warm=") + flag(turn.warm) +
                         " reused=" + flag(turn.warmSessionReused) + " ok=" + flag(turn.success) +
                         " ms=" + std::to_string(millisecondsSince(start)));
    if (!turn.success) {
        // An error from the turn is passed on unchanged, with its own code; only a turn that
        // failed without one gets this class's errorCode.
        if (turn.error)
            return ReplyDraftGenerationResult{false, std::nullopt, turn.answer, turn.error};
        return failure("Reply draft generation failed.", turn.answer);
    }
    // A turn can succeed and still bring no usable draft: a missing or undecodable answer falls
    // through to the failure below.
    if (auto generation = JSONExtract::decode<ReplyDraftGeneration>(turn.answer.value_or("")))
        return validated(*generation, request, turn.answer);
    return failure("Grok returned non-JSON reply draft payload.", turn.answer);
}

ReplyDraftGenerationResult ReplyDrafter::draft(const ReplyDraftGenerationRequest& request) const {
    if (!groq_) return grokGenerate(request, grok_, log_);
    const auto start = std::chrono::steady_clock::now();
    GroqReplyAnswer fast = groq_->complete(prompt(request));
    if (fast.answer) {
        // Once the answer decodes, the call is settled here. If validated() then rejects an empty
        // text, that failure is returned and Grok is not asked.
        if (auto generation = JSONExtract::decode<ReplyDraftGeneration>(*fast.answer)) {
            if (log_)
                log_("reply",
                     "draft engine=groq ok=true ms=" + std::to_string(millisecondsSince(start)));
            return validated(*generation, request, fast.answer);
        }
    }
    // Two kinds of miss meet here: the service gave an error, whose code is logged, or its text
    // held no readable draft.
    std::string why = fast.error ? fast.error->code : "decode_failed";
    if (log_) log_("reply", "draft engine=groq miss (" + why + "); falling back to grok");
    // The caller sees only Grok's result from here on; the reason for the Groq miss survives in
    // the log alone.
    return grokGenerate(request, grok_, log_);
}

} // namespace quarry
