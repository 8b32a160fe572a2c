#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "QuarryCore/Contact/ContactHistoryResult.h"
#include "QuarryCore/Error/Result.h"
#include "QuarryCore/JSON/Timestamp.h"
#include "QuarryCore/Reply/ContactUndoResult.h"
#include "QuarryCore/Reply/ReplyCommitRequest.h"
#include "QuarryCore/Reply/ReplyCommitResult.h"
#include "QuarryCore/Reply/ReplyDraftRequest.h"
#include "QuarryCore/Reply/ReplyDraftResult.h"
#include "QuarryCore/Voice/IdentityResult.h"
#include "QuarryCore/Voice/VoiceBootstrapRequest.h"
#include "QuarryCore/Voice/VoiceBootstrapResult.h"
#include "QuarryCore/Voice/VoiceProfileResult.h"
#include "QuarryCore/Voice/VoiceUpdateRequest.h"
#include "QuarryEngine/Backend/BackendService.h"
#include "QuarryEngine/Voice/VoiceBootstrapper.h"
#include "QuarryEngine/Voice/VoiceStore.h"

namespace quarry {

// The operations of replies, the voice and contacts: drafting and committing a reply, the identity
// and the learnt voice, contact history.
// QuarryBackend::replies() hands it out.
class ReplyService : public BackendService {
public:
    using BackendService::BackendService;

    // The identity as saved, or the storage error.
    Result<IdentityResult> identitySet(const std::string& handle) const;

    // A model that is not a plain id is refused with nothing saved, the identity included.
    VoiceBootstrapResult voiceBootstrap(const VoiceBootstrapRequest& request, Timestamp now) const;

    // Always a new bootstrapper over this backend's Grok gateway; `onEvent` sees every event of
    // the streamed turn on the calling thread, and returning false stops it.
    VoiceBootstrapResult
    voiceBootstrapStreaming(const VoiceBootstrapRequest& request, Timestamp now,
                            const VoiceBootstrapper::EventCallback& onEvent) const;
    VoiceProfileResult voiceGet() const;

    // No result and no write before any profile was learnt; the storage error when the edit
    // could not be saved.
    VoiceStoreProfileWrite voiceUpdate(const VoiceUpdateRequest& request, Timestamp now) const;
    Result<IdentityResult> voiceSetIdentity(std::string_view handle) const;

    // A model that is not a plain id is refused before anything is read or asked.
    ReplyDraftResult replyDraft(const ReplyDraftRequest& request) const;

    // The address to open on X for the caught post; POST_NOT_FOUND when no post has the id.
    Result<std::string> replyOpenURL(const std::string& postId, OutreachMove move) const;

    // A model that is not a plain id warms nothing.
    void prewarmReply(const std::string& model) const;

    // Stars the post, then records the contact; the star stays when the contact cannot be saved.
    ReplyCommitResult replyCommit(const ReplyCommitRequest& request, Timestamp now) const;
    ContactHistoryResult contactHistory(const std::string& accountId) const;

    // Retracts a confirmed contact; an unknown or already retracted one is not found.
    ContactUndoResult contactUndo(const std::string& id, Timestamp now) const;

    // "contact-<account>-<post>-<uuid>", each key percent-encoded; new for every call.
    static std::string contactId(const std::string& accountId, const std::string& postId);
};

} // namespace quarry
