/*
 * Carries the whole input of one draft generation as a single JSON record. It has the same
 * steering fields as ReplyDraftRequest, but holds the post itself where that has only an id, and
 * adds the account, prior posts, voice profile and contact history.
 */
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "QuarryCore/Contact/ContactHistoryResult.h"
#include "QuarryCore/Contact/OutreachMove.h"
#include "QuarryCore/JSON/Record.h"
#include "QuarryCore/Lead/LeadAccount.h"
#include "QuarryCore/Post/CaughtPost.h"
#include "QuarryCore/Reply/ReplyAngle.h"
#include "QuarryCore/Voice/VoiceProfile.h"

namespace quarry {

// Everything one draft generation is made from.
struct ReplyDraftGenerationRequest {
    CaughtPost post;
    LeadAccount account;
    std::vector<CaughtPost> priorPosts;
    VoiceProfile voiceProfile;
    ContactHistoryResult contactHistory;
    // May be absent here, as may the angle, yet ReplyDraftGeneration requires both, so an answer
    // has to name them even when the request does not.
    std::optional<OutreachMove> move;
    std::optional<ReplyAngle> angle;
    std::optional<std::string> instruction;
    std::optional<std::string> priorDraft;
    std::string model;
    bool fresh;

    bool operator==(const ReplyDraftGenerationRequest&) const = default;
};
// A new field has to be added to this list by hand; the defaulted comparison picks it up by
// itself.
QY_RECORD(ReplyDraftGenerationRequest, post, account, priorPosts, voiceProfile, contactHistory,
          move, angle, instruction, priorDraft, model, fresh)

} // namespace quarry
