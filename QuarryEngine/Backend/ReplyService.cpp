/*
 * Carries a reply from learning the user's voice to logging the contact, and back again by undo. A
 * bootstrap stores the identity and voice profile that a draft needs; a draft combines these with
 * the caught post, its account and the contact history; a commit stars the post and logs the
 * contact. Post, account and contact are tied together by the account id derived from the post.
 * Result objects are filled step by step, so a failure may still carry what was found before it.
 * Model names are checked before any store is changed or Grok is called.
 */
#include "QuarryEngine/Backend/ReplyService.h"
#include "QuarryCore/Error/NotFound.h"
#include "QuarryCore/Lead/LeadInboxPolicy.h"
#include "QuarryCore/Reply/ReplyHandoffAddress.h"
#include "QuarryCore/Text/Text.h"
#include "QuarryCore/Workflow/MonitorStoreLoadState.h"
#include "QuarryEngine/Backend/GrokModelId.h"
#include "QuarryEngine/Backend/QuarryBackendParts.h"
#include "QuarryEngine/Contact/ContactStore.h"
#include "QuarryEngine/Drafting/ReplyDrafter.h"
#include "QuarryEngine/Platform/Crypto.h"
#include "QuarryEngine/Store/LeadStore.h"
#include "QuarryEngine/Voice/VoiceBootstrapper.h"
#include "QuarryEngine/Voice/VoiceStore.h"

namespace quarry {

namespace {

// Built directly: these failures carry no catalogue advice, and the caller may try again.
ErrorEnvelope retryableError(const char* code, const char* message) {
    return ErrorEnvelope::plain(code, message, true);
}

// The account the lead store builds for a post's author; the stand-by account from the post
// alone when it builds none.
LeadAccount accountOrStandBy(LeadStore& store, const std::string& key, const TweetData& post) {
    // The account is moved out of the local optional, which is not used again.
    if (auto account = store.account(key)) return std::move(*account);
    return LeadAccount::standBy(key, post.handle);
}

// No account gives an empty list, so callers can ask for a reply summary without checking first.
std::vector<std::string> aliasesOf(const std::optional<LeadAccount>& account) {
    return account ? account->handles() : std::vector<std::string>{};
}

// Letters, digits, "-", "_" and "." stay; every other byte is percent-encoded.
std::string contactIdPart(std::string_view text) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    // The bytes are read as unsigned so that the two halves used as table indexes below stay
    // within 0 to 15. With a signed char, a byte of 0x80 or more could give a negative index.
    for (unsigned char c : text) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
            c == '-' || c == '_' || c == '.') {
            out += static_cast<char>(c);
        } else {
            // A colon is 0x3A: the high half 3 gives '3' and the low half 10 gives 'A', so "a:b"
            // becomes "a%3Ab". The percent sign is itself encoded, so an encoded byte cannot be
            // confused with a literal one.
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 0xF];
        }
    }
    return out;
}

} // namespace

std::string ReplyService::contactId(const std::string& accountId, const std::string& postId) {
    // The random part keeps two contacts for the same account and post apart. Hyphens are kept
    // inside the parts as well as between them, so the id cannot be split back reliably; read the
    // contact's own fields instead.
    return "contact-" + contactIdPart(accountId) + "-" + contactIdPart(postId) + "-" +
           Crypto::randomUUID();
}

Result<IdentityResult> ReplyService::identitySet(const std::string& handle) const {
    return parts_->voiceStore->setIdentity(handle);
}

namespace {

// Identity first, kept whatever follows; then the generation, saved only when it succeeded.
VoiceBootstrapResult
bootstrapWith(VoiceStore& voice, const VoiceBootstrapRequest& request, Timestamp now,
              const std::function<VoiceBootstrapResult(const VoiceBootstrapRequest&)>& generate) {
    auto identityWrite = voice.setIdentity(request.handle);
    // If the new handle could not be saved, the identity already stored, if there is one, is used
    // instead and the generation still goes ahead.
    std::optional<UserIdentity> identity =
        identityWrite ? std::optional(identityWrite.value().identity) : voice.identity();

    VoiceBootstrapResult built = generate(request);
    if (built.success && built.generation) {
        // The stored identity's handle wins over the requested one; the request's own handle,
        // normalised, serves when there is no identity at all.
        auto handle = identity ? identity->handle : VoiceStore::normalizedHandle(request.handle);
        auto applied = voice.applyBootstrap(*built.generation, handle, now);
        // The write can succeed and still hand back nothing. That case counts as a failure too and
        // is reported below as STORAGE_WRITE_FAILED, while a real error keeps its own code.
        if (applied.ok() && applied.value()) {
            return {true,
                    applied.value()->identity,
                    applied.value()->profile,
                    built.generation,
                    built.rawAnswer,
                    std::nullopt};
        }
        // The learnt voice could not be saved: reported, never shown as learnt.
        return {
            false,
            voice.identity(),
            std::nullopt,
            std::nullopt,
            built.rawAnswer,
            ErrorEnvelope::fromCatalog(applied.ok() ? "STORAGE_WRITE_FAILED" : applied.error())};
    }
    // Also reached when the generator claims success but gives no generation. The identity goes
    // back with the error, because a handle saved above stays saved, and so does the raw answer.
    return {false,
            identity,
            std::nullopt,
            std::nullopt,
            built.rawAnswer,
            built.error ? built.error
                        : retryableError("VOICE_BOOTSTRAP_FAILED", "Voice bootstrap failed.")};
}

// A bootstrap whose model may not reach the Grok command line: refused with nothing changed.
std::optional<VoiceBootstrapResult> refusedBootstrap(VoiceStore& voice,
                                                     const VoiceBootstrapRequest& request) {
    // Must run before bootstrapWith, which begins by writing the identity. Checked later, a
    // refused request would already have changed the stored handle.
    auto refused = GrokModelId::refusal(request.model);
    if (!refused) return std::nullopt;
    return VoiceBootstrapResult{false,        voice.identity(), std::nullopt,
                                std::nullopt, std::nullopt,     std::move(refused)};
}

} // namespace

VoiceBootstrapResult ReplyService::voiceBootstrap(const VoiceBootstrapRequest& request,
                                                  Timestamp now) const {
    if (auto refused = refusedBootstrap(*parts_->voiceStore, request)) return std::move(*refused);
    // A bootstrapper function set in the parts takes the place of the Grok one. The refusal above
    // applies to both.
    if (parts_->voiceBootstrapper)
        return bootstrapWith(*parts_->voiceStore, request, now, parts_->voiceBootstrapper);
    VoiceBootstrapper bootstrapper(parts_->grok);
    // The lambda refers to the local bootstrapper, which is sound because bootstrapWith calls it
    // before returning and does not keep it.
    return bootstrapWith(*parts_->voiceStore, request, now,
                         [&](const VoiceBootstrapRequest& r) { return bootstrapper.build(r); });
}

VoiceBootstrapResult
ReplyService::voiceBootstrapStreaming(const VoiceBootstrapRequest& request, Timestamp now,
                                      const VoiceBootstrapper::EventCallback& onEvent) const {
    if (auto refused = refusedBootstrap(*parts_->voiceStore, request)) return std::move(*refused);
    // Builds its own bootstrapper because events have to reach the callback; the function in the
    // parts has no place for one. Saving and error handling are shared with voiceBootstrap through
    // bootstrapWith.
    VoiceBootstrapper bootstrapper(parts_->grok);
    return bootstrapWith(*parts_->voiceStore, request, now, [&](const VoiceBootstrapRequest& r) {
        return bootstrapper.buildStreaming(r, onEvent);
    });
}

VoiceProfileResult ReplyService::voiceGet() const {
    return parts_->voiceStore->voice();
}

VoiceStoreProfileWrite ReplyService::voiceUpdate(const VoiceUpdateRequest& request,
                                                 Timestamp now) const {
    return parts_->voiceStore->update(request, now);
}

Result<IdentityResult> ReplyService::voiceSetIdentity(std::string_view handle) const {
    return parts_->voiceStore->setIdentity(handle);
}

// Checks the cheap conditions first, the model, the post and the voice profile, and calls the
// drafter once all hold. It writes nothing to the lead, voice or contact stores itself;
// replyCommit does the recording.
ReplyDraftResult ReplyService::replyDraft(const ReplyDraftRequest& request) const {
    LeadStore& store = *parts_->leadStore;
    ReplyDraftResult result{false, {}, {}, {}, {}, {}};
    // The model reaches the Grok command line when the reply service fails over to Grok.
    if (auto refused = GrokModelId::refusal(request.model)) {
        result.error = std::move(refused);
        return result;
    }
    auto post = store.caughtPost(request.postId);
    if (!post) {
        result.error = NotFound::post(request.postId);
        return result;
    }
    const auto key = LeadStore::accountId(post->post);
    // Set before the voice check, so a VOICE_NOT_CONFIGURED answer still shows the post and
    // account it was about.
    result.post = post;
    result.account = accountOrStandBy(store, key, post->post);

    auto profile = parts_->voiceStore->voice().profile;
    if (!profile) {
        result.error = ErrorEnvelope::fromCatalog(
            "VOICE_NOT_CONFIGURED", "Voice profile is not configured. Run voice_bootstrap first.");
        return result;
    }
    result.contactHistory = parts_->contactStore->history(key);
    // The values are matched by position, so their order must follow the request type's own.
    // Several neighbours could be swapped without the compiler noticing if their types agree.
    ReplyDraftGenerationRequest generationRequest{
        *post,         *result.account,        store.posts(key),
        *profile,      *result.contactHistory, request.move,
        request.angle, request.instruction,    request.priorDraft,
        request.model, request.fresh};
    auto generated = parts_->replyDrafter(generationRequest);
    // Success without a generation is treated as a failure and falls through to the retryable
    // error.
    if (generated.success && generated.generation) {
        const auto& g = *generated.generation;
        result.success = true;
        // The draft text and the reason for the move are cleaned before they are shown; the moves
        // and the angle are passed on as generated.
        result.draft = ReplyDraft{post->id,          g.move,
                                  g.recommendedMove, ReplyDrafter::sanitizeDraftText(g.moveReason),
                                  g.angle,           ReplyDrafter::sanitizeDraftText(g.text)};
        return result;
    }
    result.error = generated.error
                       ? generated.error
                       : retryableError("REPLY_DRAFT_FAILED", "Reply draft generation failed.");
    return result;
}

Result<std::string> ReplyService::replyOpenURL(const std::string& postId, OutreachMove move) const {
    // Looks up the post to build the address and changes nothing: the post is not starred and no
    // contact is logged.
    auto post = parts_->leadStore->caughtPost(postId);
    if (!post) return NotFound::post(postId);
    return ReplyHandoffAddress::openAddress(move, post->post.url, post->post.handle, post->id);
}

void ReplyService::prewarmReply(const std::string& model) const {
    // There is no result to carry a refusal, so an unusable model is dropped quietly; the draft
    // itself reports it.
    if (!GrokModelId::isPlain(model)) return;
    // Only a head start: a draft that finds no warm worker starts one itself.
    (void)parts_->grok.warm(GrokWarmRequest{ReplyDrafter::contextId, model, std::nullopt, false});
}

// Records a reply in a fixed order: check the text, find the post, star it, then log the contact.
// There is no rollback between the two writes, so a failure can leave the star without a contact,
// but not a contact without an attempt to star having succeeded.
ReplyCommitResult ReplyService::replyCommit(const ReplyCommitRequest& request,
                                            Timestamp now) const {
    LeadStore& store = *parts_->leadStore;
    ContactStore& contacts = *parts_->contactStore;
    ReplyCommitResult result{false, {}, {}, {}, {}, {}, {}, {}};
    // The trimmed text is used for the check, the logged contact and the copied text, so what is
    // stored is what the user pastes. Text of nothing but spaces or line breaks counts as empty.
    const auto finalText = Text::trimWhitespaceAndNewlines(request.finalText);
    if (finalText.empty()) {
        result.error = ErrorEnvelope::fromCatalog("CLI_USAGE_ERROR", "finalText required");
        return result;
    }
    auto post = store.caughtPost(request.postId);
    if (!post) {
        result.error = NotFound::post(request.postId);
        return result;
    }
    const auto key = LeadStore::accountId(post->post);

    auto starred = store.setStarred(post->id, now);
    if (!starred.ok()) {
        result.error = starred.error();
        return result;
    }

    auto logged =
        contacts.log(Contact{contactId(key, post->id), key, post->id, ContactSource::copyReply,
                             request.move, finalText, std::nullopt, now, true});
    // Read after the star is set and before the log is checked, so even a failed log returns the
    // lead as it now stands.
    result.lead = store.lead(post->id);
    if (!logged.ok() || !logged.value()) {
        // The star stays: the post is a lead whether or not its contact could be saved.
        result.error =
            ErrorEnvelope::fromCatalog(logged.ok() ? "STORAGE_WRITE_FAILED" : logged.error());
        return result;
    }
    result.account = store.account(key);
    // Read after the contact is logged, so the summary is drawn from a store that already holds
    // it. The account's handles go along as aliases of the key.
    result.reply = contacts.replySummary(key, post->id, aliasesOf(result.account),
                                         LeadInboxPolicy::current.guardrailWindowSeconds(), now);
    result.success = true;
    result.contact = logged.value();
    result.openURL =
        ReplyHandoffAddress::openAddress(request.move, post->post.url, post->post.handle, post->id);
    result.copyText = finalText;
    return result;
}

ContactHistoryResult ReplyService::contactHistory(const std::string& accountId) const {
    return parts_->contactStore->history(accountId);
}

// Retracts a contact and reports the lead, account and reply state that remain. The star set by
// replyCommit is not taken back here.
ContactUndoResult ReplyService::contactUndo(const std::string& id, Timestamp now) const {
    LeadStore& store = *parts_->leadStore;
    ContactStore& contacts = *parts_->contactStore;
    ContactUndoResult result{false, {}, {}, {}, {}, {}};
    // Captures the result by reference and returns a copy, so both not-found exits below give the
    // same answer.
    auto notFound = [&] {
        result.error = ErrorEnvelope::fromCatalog("CONTACT_NOT_FOUND", "Contact not found: " + id);
        return result;
    };
    // A retracted contact stays stored, unconfirmed; undoing it again finds nothing to undo.
    auto existing = contacts.contact(id);
    // The load state matters just when the lookup found nothing; a contact that was found is proof
    // enough that its record could be read.
    if (!existing && isFailed(contacts.loadState())) {
        // A file that cannot be read hides its contacts: that is no proof the id is unknown.
        result.error = ErrorEnvelope::fromCatalog("CONTACTS_FILE_UNREADABLE");
        return result;
    }
    // A second undo of the same id therefore gets the same CONTACT_NOT_FOUND as an id that was
    // never logged.
    if (!existing || !existing->confirmed) return notFound();
    auto undone = contacts.undo(id);
    if (!undone.ok()) {
        result.error = ErrorEnvelope::fromCatalog(undone.error());
        return result;
    }
    // The contact was there a moment ago, but the store may still find nothing to undo by now;
    // that is answered like any other missing contact.
    if (!undone.value()) return notFound();
    // Refers into `undone`, so that value must stay unmoved until the contact has been copied into
    // the result.
    const Contact& contact = *undone.value();
    result.account = store.account(contact.accountId);
    // A contact need not belong to a post; without one the lead stays empty and the rest of the
    // result is still filled.
    if (contact.postId) result.lead = store.lead(*contact.postId);
    // Must follow the undo, so that the summary reflects the contact's retraction and not the
    // state before it.
    result.reply =
        contacts.replySummary(contact.accountId, contact.postId, aliasesOf(result.account),
                              LeadInboxPolicy::current.guardrailWindowSeconds(), now);
    result.success = true;
    result.contact = contact;
    return result;
}

} // namespace quarry
