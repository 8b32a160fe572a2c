/*
 * Answers contact queries from an in-memory copy of the file and sends changes through the file
 * itself. A query takes the lock, reloads the copy if the file's stamp no longer matches, then
 * reads it. A change is applied to the payload supplied by the file update, and the result becomes
 * the new copy. The reply index is derived from that copy, so both places that replace the copy
 * must also drop the index. Methods ending in Locked expect the caller to hold the mutex, which is
 * not recursive, so they must not call the public ones.
 */
#include "QuarryEngine/Contact/ContactStore.h"

#include "QuarryCore/Contact/ContactHistory.h"
#include "QuarryEngine/Store/AppUpdateCoordinator.h"

namespace quarry {

// The path member is declared before the file member and so is initialised first; reversing the
// declarations would build the file from an unconstructed path.
ContactStore::ContactStore(const std::filesystem::path& root, PreRewriteHook preRewrite)
    : fileURL_(root / "Contacts" / "contacts.json"), file_(fileURL_, std::move(preRewrite)) {
    std::lock_guard guard(lock_);
    refreshLocked();
}

std::shared_ptr<ContactStore> ContactStore::production(const AppVersionInfo& versionInfo,
                                                       const std::filesystem::path& root) {
    auto coordinator = std::make_shared<AppUpdateCoordinator>(root, versionInfo);
    // The relative path given to the hook has to name the same file that the constructor derives
    // from the root.
    return std::make_shared<ContactStore>(
        root, coordinator->preRewriteHook("contacts", "Contacts/contacts.json"));
}

MonitorStoreLoadState ContactStore::loadState() {
    std::lock_guard guard(lock_);
    refreshLocked();
    return file_.loadState();
}

void ContactStore::refreshLocked() {
    if (stamp_.matches(fileURL_)) return;
    // Captured before loading and compared again afterwards, so a replacement in between cannot
    // leave old contents under a new stamp.
    StoreFileStamp next = StoreFileStamp::capture(fileURL_);
    auto loaded = file_.load();
    // A failed load empties the copy, and its stamp is still kept, so an unreadable file is not
    // read again until it changes.
    payload_ = loaded ? std::move(loaded->contacts) : std::map<std::string, Contact>{};
    replyIndex_.reset();
    // A file replaced while it was read is read again by the next query.
    stamp_ = next.matches(fileURL_) ? std::move(next) : StoreFileStamp();
}

ContactStoreWrite
ContactStore::writeLocked(const std::function<std::optional<Contact>(Payload&)>& change) {
    // Filled inside the update and returned only on success; after an error the method leaves
    // before touching the copy.
    std::optional<Contact> changed;
    auto outcome = file_.update([&](Payload& payload) {
        changed = change(payload);
        return changed.has_value();
    });
    // An unreadable file is named, so the advice given fits it and not the monitor store.
    if (!outcome)
        return outcome.error() == "STORAGE_NEEDS_RECOVERY" ? std::string("CONTACTS_FILE_UNREADABLE")
                                                           : outcome.error();
    // The file as it now stands, this change included.
    payload_ = std::move(outcome).value().contacts;
    replyIndex_.reset();
    // Left blank instead of captured: another process may have written since the update finished,
    // and a stamp taken now would vouch for contents this copy lacks.
    stamp_ = StoreFileStamp();
    return changed;
}

ContactStoreWrite ContactStore::log(const Contact& contact) {
    std::lock_guard guard(lock_);
    Contact stored = ContactHistory::normalized(contact);
    return writeLocked([&](Payload& payload) -> std::optional<Contact> {
        // The key comes from the normalized contact. An existing record is replaced whole, its
        // confirmed flag included.
        payload.contacts.insert_or_assign(stored.id, stored);
        return stored;
    });
}

ContactStoreWrite ContactStore::undo(const std::string& id) {
    std::lock_guard guard(lock_);
    return writeLocked([&](Payload& payload) -> std::optional<Contact> {
        auto it = payload.contacts.find(id);
        // An unknown id gives a successful result holding no contact, which callers must tell
        // apart from a storage error.
        if (it == payload.contacts.end()) return std::nullopt;
        // A contact that is already unconfirmed is not singled out: it counts as a change and is
        // returned.
        it->second.confirmed = false;
        return it->second;
    });
}

std::optional<Contact> ContactStore::contact(const std::string& id) {
    std::lock_guard guard(lock_);
    refreshLocked();
    auto it = payload_.find(id);
    if (it == payload_.end()) return std::nullopt;
    return it->second;
}

ContactHistoryResult ContactStore::history(const std::string& accountId) {
    std::lock_guard guard(lock_);
    refreshLocked();
    return ContactHistory::history(payload_, accountId);
}

LeadReplySummary ContactStore::replySummary(const std::string& accountId,
                                            const std::optional<std::string>& postId,
                                            const std::vector<std::string>& accountAliases,
                                            double guardrailWindowSeconds, Timestamp now) {
    std::lock_guard guard(lock_);
    refreshLocked();
    return ContactHistory::replySummary(payload_, accountId, postId, accountAliases,
                                        guardrailWindowSeconds, now);
}

std::shared_ptr<const ContactReplyIndex> ContactStore::replyIndex() {
    std::lock_guard guard(lock_);
    refreshLocked();
    // Callers may keep the index after the lock is released: it is immutable, and a later change
    // drops only the store's own pointer.
    if (!replyIndex_) replyIndex_ = std::make_shared<const ContactReplyIndex>(payload_);
    return replyIndex_;
}

} // namespace quarry
