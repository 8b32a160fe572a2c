#pragma once

#include "QuarryEngine/Backend/BackendService.h"

namespace quarry {

// The operations of replies, the voice and contacts: drafting and committing a reply, the identity
// and the learnt voice, contact history. Each is documented where QuarryBackend declares it, which
// forwards to it.
class ReplyService : public BackendService {
public:
    using BackendService::BackendService;

    Result<IdentityResult> identitySet(const std::string& handle) const;
    VoiceBootstrapResult voiceBootstrap(const VoiceBootstrapRequest& request, Timestamp now) const;
    VoiceBootstrapResult
    voiceBootstrapStreaming(const VoiceBootstrapRequest& request, Timestamp now,
                            const VoiceBootstrapper::EventCallback& onEvent) const;
    VoiceProfileResult voiceGet() const;
    VoiceStoreProfileWrite voiceUpdate(const VoiceUpdateRequest& request, Timestamp now) const;
    Result<IdentityResult> voiceSetIdentity(std::string_view handle) const;
    ReplyDraftResult replyDraft(const ReplyDraftRequest& request) const;
    std::optional<std::string> replyOpenURL(const std::string& postId, OutreachMove move) const;
    void prewarmReply(const std::string& model) const;
    ReplyCommitResult replyCommit(const ReplyCommitRequest& request, Timestamp now) const;
    ContactHistoryResult contactHistory(const std::string& accountId) const;
    ContactUndoResult contactUndo(const std::string& id, Timestamp now) const;
    static std::string contactId(const std::string& accountId, const std::string& postId);
};

} // namespace quarry
