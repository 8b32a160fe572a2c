// The lead detail, reply and voice tools.
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "QuarryCore/Driver/GrokDefaults.h"
#include "QuarryCore/JSON/Enum.h"
#include "QuarryCore/Lead/LeadGetResult.h"
#include "QuarryCore/Reply/ContactUndoResult.h"
#include "QuarryCore/Reply/ReplyCommitRequest.h"
#include "QuarryCore/Reply/ReplyCommitResult.h"
#include "QuarryCore/Reply/ReplyDraftRequest.h"
#include "QuarryCore/Reply/ReplyDraftResult.h"
#include "QuarryCore/Text/Text.h"
#include "QuarryCore/Voice/IdentityResult.h"
#include "QuarryCore/Voice/VoiceBootstrapRequest.h"
#include "QuarryCore/Voice/VoiceBootstrapResult.h"
#include "QuarryCore/Voice/VoiceProfileResult.h"
#include "QuarryCore/Voice/VoiceUpdateRequest.h"
#include "QuarryEngine/Backend/GrokModelId.h"
#include "QuarryEngine/Backend/LeadService.h"
#include "QuarryEngine/Backend/ReplyService.h"
#include "QuarryEngine/Voice/VoiceStore.h"
#include "cli/MCP/MCPAgentResponse.h"
#include "cli/MCP/MCPServer.h"
#include "cli/MCP/MCPToolHelpers.h"
#include "cli/ReplyWords.h"

namespace quarry {

namespace R = MCPAgentResponse;
using namespace Text;

namespace {

using MCPToolHelpers::member;
using MCPToolHelpers::usageRefusal;

// The value of the first of `keys` that is present, whatever it holds.
const boost::json::value* firstPresentKey(const MCPServer::Arguments& a,
                                          std::initializer_list<std::string_view> keys) {
    // The order of the keys is their rank. The search ends at the first one present, so a later
    // spelling is not tried even if the earlier value turns out to be of the wrong type.
    for (auto key : keys)
        if (auto* v = member(a, key)) return v;
    return nullptr;
}

std::optional<std::string> firstPresentText(const MCPServer::Arguments& a,
                                            std::initializer_list<std::string_view> keys) {
    // When none of the keys is present a null pointer goes into stringValue, which must accept it;
    // the single-key reads in these tools rely on the same.
    return MCPServer::stringValue(firstPresentKey(a, keys));
}

// An inline tool's refusal: the catalogued error and empty data, with no check.
MCPToolResult inlineRefusal(const std::string& tool, const std::string& message) {
    // The callers use this before they have called a backend service, so such a refusal means that
    // nothing was read or written.
    return R::failure(tool, ErrorEnvelope::fromCatalog("CLI_USAGE_ERROR", message));
}

// The model a call names, else the default one.
std::string requestedModel(const MCPServer::Arguments& a) {
    // Both callers, replyDraft and voiceBootstrap, put the name through GrokModelId::refusal
    // before they use it; a new caller must do the same, as no check is made here.
    return MCPServer::stringValue(member(a, "model"))
        .value_or(std::string(GrokDefaults::defaultGrokModel));
}

} // namespace

// ---- word parsers ----------------------------------------------------------------------------

// The command line's word rules, so that both front ends read a move or an angle alike.
std::optional<OutreachMove> MCPServer::parseOutreachMove(const std::string& text) {
    // An unknown word gives no value and is not replaced by a default; the tools turn that into a
    // refusal.
    return ReplyWords::outreachMove(text);
}

std::optional<ReplyAngle> MCPServer::parseReplyAngle(const std::string& text) {
    return ReplyWords::parseReplyAngle(text);
}

// ---- lead_get --------------------------------------------------------------------------------

MCPToolResult MCPServer::leadGet(const Arguments& arguments) const {
    const std::string tool = "lead_get";
    // "leadId" wins when both spellings are sent.
    auto id = firstPresentText(arguments, {"leadId", "id"});
    if (!id) return inlineRefusal(tool, "leadId required");
    auto result = backend.leads().leadGet(*id, backend.now());
    // Here the call has reached the lead service, so its own error is passed on, in place of the
    // usage error given above for a missing id.
    if (!result) return R::failure(tool, result.error());
    // The summary is made from the id the client sent, not from the result, which has been moved
    // by then.
    return R::success<LeadGetResult>(
        {.tool = tool, .phase = "ready", .data = std::move(*result), .summary = "Lead: " + *id});
}

// ---- reply_draft -----------------------------------------------------------------------------

MCPToolResult MCPServer::replyDraft(const Arguments& arguments) const {
    const std::string tool = "reply_draft";
    auto postId = firstPresentText(arguments, {"postId", "post-id", "id"});
    if (!postId) return inlineRefusal(tool, "postId required");
    // The move stays empty when the client names none, and the reply service receives it that way.
    // A word that is given must be known: it is refused, not dropped. The angle below follows the
    // same rule.
    std::optional<OutreachMove> move;
    if (auto word = stringValue(member(arguments, "move"))) {
        move = parseOutreachMove(*word);
        if (!move) return inlineRefusal(tool, "move must be reply or quote");
    }
    std::optional<ReplyAngle> angle;
    if (auto word = stringValue(member(arguments, "angle"))) {
        angle = parseReplyAngle(*word);
        // The word is repeated in the message, as the set of angles is not listed there.
        if (!angle) return inlineRefusal(tool, "unknown reply angle: " + *word);
    }
    // The model is settled and checked before the request is built, so a refused name does not
    // reach the reply service.
    const std::string model = requestedModel(arguments);
    // The model goes onto the Grok command line of the fallback writer.
    if (auto refused = GrokModelId::refusal(model)) return R::failure(tool, *refused);
    // Filled by position. The instruction and the prior draft are neighbours of the same type, so
    // swapping them would still compile; keep the order of ReplyDraftRequest's fields.
    ReplyDraftRequest request{*postId,
                              move,
                              angle,
                              stringValue(member(arguments, "instruction")),
                              firstPresentText(arguments, {"priorDraft", "prior-draft"}),
                              model,
                              boolValue(member(arguments, "fresh")).value_or(false)};
    auto result = backend.replies().replyDraft(request);
    if (!result.success) {
        // The service may fail without naming an error, and the plain one then fills the gap. The
        // result goes along in the failure, so what it holds still reaches the client.
        auto error = result.error.value_or(
            ErrorEnvelope::plain("REPLY_DRAFT_FAILED", "Reply draft failed", true));
        return R::failure<ReplyDraftResult>(tool, error, result, false);
    }
    return R::success<ReplyDraftResult>({.tool = tool,
                                         .phase = "ready",
                                         .data = std::move(result),
                                         .summary = "Reply draft ready for manual copy"});
}

// ---- reply_commit ----------------------------------------------------------------------------

MCPToolResult MCPServer::replyCommitToolResult(const Arguments& arguments) const {
    const std::string tool = "reply_commit";
    // A call without an action is a commit, and case does not matter: "UNDO" and "undo" both take
    // the branch below.
    auto action = lowercased(stringValue(member(arguments, "action")).value_or("commit"));
    if (action == "undo") {
        // "id" means a contact here but a post in the commit branch, so the action has to be
        // settled before the ids are read.
        auto id = firstPresentText(arguments, {"contactId", "contact-id", "id"});
        if (!id) return usageRefusal(tool, "contactId required for action:undo");
        auto result = backend.replies().contactUndo(*id, backend.now());
        if (!result.success) {
            // When the service gives no reason, the failure is reported as a contact that was not
            // found, with the id the client sent.
            auto error = result.error.value_or(
                ErrorEnvelope::fromCatalog("CONTACT_NOT_FOUND", "Contact not found: " + *id));
            return R::failure<ContactUndoResult>(tool, error, result, false);
        }
        return R::success<ContactUndoResult>({.tool = tool,
                                              .phase = "ready",
                                              .data = std::move(result),
                                              .summary = "Contact undone"});
    }
    // Undo has returned by now, so what is left is commit or an unknown word. It is refused before
    // the texts are read, so a misspelt "undo" cannot commit a reply.
    if (action != "commit") return usageRefusal(tool, "action must be commit or undo");

    // The two values are read before either is tested, so one message covers a call that lacks one
    // or both.
    auto postId = firstPresentText(arguments, {"postId", "post-id", "id"});
    auto finalText = firstPresentText(arguments, {"finalText", "final-text", "text"});
    if (!postId || !finalText)
        return usageRefusal(tool, "postId and finalText required for action:commit");
    // Unlike reply_draft, a missing move is filled in as "reply", because the commit request needs
    // a definite one. A word that is given but unknown is still refused.
    auto move = parseOutreachMove(stringValue(member(arguments, "move")).value_or("reply"));
    if (!move) return usageRefusal(tool, "move must be reply or quote");
    // The request is filled by position: post id first, then the final text. Both are strings, so
    // the compiler would not notice a swap.
    auto result = backend.replies().replyCommit({*postId, *finalText, *move}, backend.now());
    if (!result.success) {
        auto error = result.error.value_or(
            ErrorEnvelope::plain("REPLY_COMMIT_FAILED", "Reply commit failed", false));
        return R::failure<ReplyCommitResult>(tool, error, result, false);
    }
    return R::success<ReplyCommitResult>({.tool = tool,
                                          .phase = "ready",
                                          .data = std::move(result),
                                          .summary = "Reply handoff ready"});
}

// ---- voice -----------------------------------------------------------------------------------

MCPToolResult MCPServer::voiceToolResult(const Arguments& arguments) const {
    const std::string tool = "voice";
    // The tool has three modes, tried in order: set the identity, edit the profile, read the
    // profile. A handle wins over the rest: a call with both "handle" and "voice" sets the
    // identity and leaves the voice text unread.
    if (auto handle = stringValue(member(arguments, "handle"))) {
        // A blank handle would erase the saved identity.
        if (trimWhitespaceAndNewlines(VoiceStore::normalizedHandle(*handle)).empty())
            return usageRefusal(tool, "handle required");
        // The normalized copy above serves the blank test alone; the handle is passed on here as
        // the client wrote it.
        auto written = backend.replies().identitySet(*handle);
        if (!written) return R::failure(tool, std::move(written).error());
        // The handle shown is the one in the service's answer, not the client's text. It is copied
        // out before the value is moved into the response.
        auto text = "Identity: @" + written.value().identity.handle;
        return R::success<IdentityResult>(
            {.tool = tool, .phase = "ready", .data = std::move(written).value(), .summary = text});
    }

    // A field that is not sent stays empty in the request, which is how the service can tell it
    // from one to be changed.
    VoiceUpdateRequest edit{
        stringValue(member(arguments, "voice")), stringValue(member(arguments, "offer")),
        stringArray(firstPresentKey(arguments, {"styleAnchors", "style-anchors"}))};
    // Tests whether a field was given, not what it holds. With none of the three the call is a
    // plain read and goes on to voiceGet below.
    if (edit.voice || edit.offer || edit.styleAnchors) {
        auto written = backend.replies().voiceUpdate(edit, backend.now());
        // The answer has two layers. The outer one fails when the update itself fails; the inner
        // one is empty when there is no profile to edit. Both must be tested before the value is
        // dereferenced for the success answer.
        if (!written.ok()) return R::failure(tool, ErrorEnvelope::fromCatalog(written.error()));
        if (!written.value())
            return usageRefusal(tool, "Voice profile is not configured. Run voice_bootstrap first.",
                                "VOICE_NOT_CONFIGURED");
        return R::success<VoiceProfileResult>({.tool = tool,
                                               .phase = "ready",
                                               .data = std::move(*written.value()),
                                               .summary = "Voice updated"});
    }

    // Reading with no profile saved is a success that says so in its summary, whereas an edit in
    // the same state is refused with VOICE_NOT_CONFIGURED.
    auto result = backend.replies().voiceGet();
    auto text = result.profile ? "Voice profile ready" : "Voice not configured";
    return R::success<VoiceProfileResult>(
        {.tool = tool, .phase = "ready", .data = std::move(result), .summary = text});
}

// ---- voice_bootstrap -------------------------------------------------------------------------

MCPToolResult MCPServer::voiceBootstrap(const Arguments& arguments) const {
    const std::string tool = "voice_bootstrap";
    auto handle = stringValue(member(arguments, "handle"));
    // A missing handle is refused before it is dereferenced for the normalizing below.
    if (!handle) return inlineRefusal(tool, "handle required");
    // A blank handle would erase the saved identity before the voice is learnt.
    const std::string normalized = trimWhitespaceAndNewlines(VoiceStore::normalizedHandle(*handle));
    if (normalized.empty()) return usageRefusal(tool, "handle required");
    const std::string model = requestedModel(arguments);
    // Checked before the request is made, so a refused model leaves the saved identity and voice
    // untouched.
    if (auto refused = GrokModelId::refusal(model)) return R::failure(tool, *refused);
    // The normalized handle goes into the request, not the text the client sent, so the value
    // tested for blankness is the one used.
    auto request = VoiceBootstrapRequest::make(
        normalized, firstPresentText(arguments, {"offerHint", "offer-hint"}), model,
        boolValue(member(arguments, "fresh")).value_or(false));
    // The time is read once here and handed in, as with the other calls that take backend.now().
    auto result = backend.replies().voiceBootstrap(request, backend.now());
    if (!result.success) {
        // As in the other tools, a failure without an error of its own gets a plain one, and the
        // result is kept in the answer beside it.
        auto error = result.error.value_or(
            ErrorEnvelope::plain("VOICE_BOOTSTRAP_FAILED", "Voice bootstrap failed", true));
        return R::failure<VoiceBootstrapResult>(tool, error, result, false);
    }
    return R::success<VoiceBootstrapResult>({.tool = tool,
                                             .phase = "ready",
                                             .data = std::move(result),
                                             .summary = "Voice bootstrapped"});
}

} // namespace quarry
