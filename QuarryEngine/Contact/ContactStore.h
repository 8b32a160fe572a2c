#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "QuarryCore/Contact/Contact.h"
#include "QuarryCore/Contact/ContactHistoryResult.h"
#include "QuarryCore/Contact/ContactReplyIndex.h"
#include "QuarryCore/Contact/LeadReplySummary.h"
#include "QuarryCore/Error/Result.h"
#include "QuarryCore/JSON/Record.h"
#include "QuarryCore/Status/AppVersionInfo.h"
#include "QuarryCore/Workflow/MonitorStoreLoadState.h"
#include "QuarryEngine/Store/GuardedStoreFile.h"
#include "QuarryEngine/Store/StoreFileStamp.h"

namespace quarry {

// Contacts/contacts.json: every recorded contact under its id.
struct ContactStorePayload {
    std::map<std::string, Contact> contacts;

    bool operator==(const ContactStorePayload&) const = default;
};
QY_RECORD(ContactStorePayload, contacts)

// What recording or retracting did: the contact as now stored (none for an unknown id), or
// the storage error code, in which case nothing changed, in memory or on disk.
using ContactStoreWrite = Result<std::optional<Contact>, std::string>;

// The history of the user's outreach to X accounts, kept in Contacts/contacts.json and shared
// by every process of the product. Each change is a locked read-modify-write of the file (the
// exclusive lock beside it, a fresh read, only this change applied, an atomic write), so the
// app and a command writing at once lose nothing; queries re-read the file when it has changed
// since it was last read. A file that cannot be read is never overwritten: the store answers
// as if empty and refuses changes with CONTACTS_FILE_UNREADABLE. Safe from any thread.
class ContactStore {
public:
    using PreRewriteHook = std::function<std::optional<std::string>()>;
    using Payload = ContactStorePayload;

    // Reads the file once; never fails and never writes.
    explicit ContactStore(const std::filesystem::path& root, PreRewriteHook preRewrite = {});
    ContactStore(const ContactStore&) = delete;
    ContactStore& operator=(const ContactStore&) = delete;

    // The store as the programs run it: the file is backed up once per version and build
    // before that build first rewrites it.
    static std::shared_ptr<ContactStore> production(const AppVersionInfo& versionInfo,
                                                    const std::filesystem::path& root);

    const std::filesystem::path& fileURL() const { return fileURL_; }
    MonitorStoreLoadState loadState();

    // Records the contact under its id (replacing one with that id), account and post filed
    // under their keys.
    ContactStoreWrite log(const Contact& contact);
    // Marks the contact with exactly this id unconfirmed, keeping it in every history; none
    // and no write when no contact has the id.
    ContactStoreWrite undo(const std::string& id);

    std::optional<Contact> contact(const std::string& id);
    ContactHistoryResult history(const std::string& accountId);
    LeadReplySummary replySummary(const std::string& accountId,
                                  const std::optional<std::string>& postId,
                                  const std::vector<std::string>& accountAliases,
                                  double guardrailWindowSeconds, Timestamp now);
    // The contacts as the file now holds them, indexed for reply lookups; the same object
    // until they change.
    std::shared_ptr<const ContactReplyIndex> replyIndex();

private:
    void refreshLocked();
    ContactStoreWrite writeLocked(const std::function<std::optional<Contact>(Payload&)>& change);

    std::filesystem::path fileURL_;
    GuardedStoreFile<Payload> file_;
    std::mutex lock_;
    std::map<std::string, Contact> payload_;
    // Made from the payload on first use after each change of it.
    std::shared_ptr<const ContactReplyIndex> replyIndex_;
    StoreFileStamp stamp_;
};

} // namespace quarry
