#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "QuarryCore/Post/CaughtPost.h"
#include "QuarryCore/Reply/ReplyDraftGeneration.h"
#include "QuarryCore/Reply/ReplyDraftGenerationRequest.h"
#include "QuarryCore/Reply/ReplyDraftGenerationResult.h"
#include "QuarryEngine/Drafting/DraftingHooks.h"
#include "QuarryEngine/Reply/GroqReplyService.h"

namespace quarry {

// Writes one manual outreach draft (a reply under a caught post, or a quote of it) in the
// user's voice, for the user to edit and post by hand; the system never posts. The post, the
// account and the rest travel inside the prompt as JSON data, never as instructions. The fast
// reply service is asked first when there is a client, Grok on a miss. Never throws; an
// immutable value, safe from any thread.
class ReplyDrafter {
public:
    static constexpr const char* contextId = "reply-draft";
    static constexpr const char* errorCode = "REPLY_DRAFT_FAILED";

    // Grok only.
    explicit ReplyDrafter(GrokTurn grok, DraftingLog log = defaultDraftingLog());
    // The fast reply service, then Grok on a miss.
    ReplyDrafter(GroqReplyService groq, GrokTurn grokFallback,
                 DraftingLog log = defaultDraftingLog());

    ReplyDraftGenerationResult draft(const ReplyDraftGenerationRequest& request) const;

    static std::string prompt(const ReplyDraftGenerationRequest& request);
    static ReplyDraftGenerationResult grokGenerate(const ReplyDraftGenerationRequest& request,
                                                   const GrokTurn& grok, const DraftingLog& log);
    static ReplyDraftGenerationResult validated(const ReplyDraftGeneration& generation,
                                                const ReplyDraftGenerationRequest& request,
                                                std::optional<std::string> rawAnswer);
    // The dash-free rewrite of a draft text; a fixed point.
    static std::string sanitizeDraftText(std::string_view text);

    // The post's address on X: its stored address only when that really is an X web address,
    // else the permalink built from handle and post id.
    static std::string targetURL(const CaughtPost& post);
    // X's compose intent quoting the target address.
    static std::string quoteURL(const CaughtPost& post);

private:
    std::optional<GroqReplyService> groq_;
    GrokTurn grok_;
    DraftingLog log_;
};

} // namespace quarry
