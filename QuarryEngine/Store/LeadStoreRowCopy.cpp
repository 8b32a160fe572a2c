// Mutations of a store that holds no copy yet, made on a copy of only the rows they touch: the
// same code as on the whole copy runs over those rows, and the write moves only them, so that a
// command changing one lead or a few posts costs what it changes, not the whole history.

#include "QuarryEngine/Store/LeadStore.h"
#include "QuarryEngine/Store/LeadStoreDatabase.h"
#include "QuarryEngine/Store/LeadStoreDetail.h"

namespace quarry {

bool LeadStore::adoptRowCopyLocked(
    const LeadStoreChanges& wanted,
    const std::function<LeadStoreChanges(const LeadStorePayload&)>& more) {
    auto opened = LeadStoreDatabase::open(filePath_, writeLockTimeout());
    if (opened.status != LeadStoreDatabase::Status::ok) return false;
    LeadStoreDatabase& database = *opened.database;
    LeadStorePayload rows;
    if (!database.beginRead().ok()) return false;
    bool read = database.readRows(rows, wanted).ok();
    if (read && more) read = database.readRows(rows, more(rows)).ok();
    const std::int64_t revision = database.revisionNow();
    database.endRead();
    if (!read || revision < 0) return false;
    rows.revision = revision;

    payload_ = std::move(rows);
    derived_.reset();
    database_ = std::move(opened.database);
    stale_ = false;
    seenDataVersion_ = database_->dataVersion();
    // The revisions this object remembers go on from this one, or start at it.
    if (!history_.empty() && history_.back().revision != revision) history_.clear();
    if (history_.empty()) {
        historyIdCount_ = 0;
        historyFloor_ = revision;
    }
    return true;
}

void LeadStore::dropRowCopyLocked() {
    payload_ = LeadStorePayload{};
    derived_.reset();
    database_.reset();
    stale_ = false;
    seenDataVersion_ = -1;
}

std::optional<std::optional<HarvestedLead>> LeadStore::leadInPlaceLocked(const std::string& key) {
    if (rowReader_ && !rowReader_->isFileAt(filePath_)) rowReader_.reset();
    if (!rowReader_) {
        auto opened = LeadStoreDatabase::open(filePath_, writeLockTimeout());
        if (opened.status != LeadStoreDatabase::Status::ok) return std::nullopt;
        rowReader_ = std::move(opened.database);
    }
    auto row = rowReader_->leadRow(key);
    if (!row.ok()) return std::nullopt;
    return std::move(row).value();
}

LeadStoreChanges leadstore::catchRows(const std::vector<CaughtPostUpsert>& items) {
    LeadStoreChanges wanted;
    for (const auto& item : items) wanted.caughtPosts.insert(LeadStore::postId(item.post));
    return wanted;
}

LeadStoreChanges leadstore::catchOverlays(const std::vector<CaughtPostUpsert>& items,
                                          const LeadStorePayload& rows) {
    // A prior handle is filed under the merged post's account, which is the incoming post's or
    // the stored one's.
    LeadStoreChanges accounts;
    for (const auto& item : items) {
        accounts.accounts.insert(LeadStore::accountId(item.post));
        accounts.accounts.insert(LeadStore::normalizedHandle(item.post.handle));
        if (auto it = rows.caughtPosts.find(LeadStore::postId(item.post));
            it != rows.caughtPosts.end()) {
            accounts.accounts.insert(LeadStore::accountId(it->second.post));
            accounts.accounts.insert(LeadStore::normalizedHandle(it->second.post.handle));
        }
    }
    return accounts;
}

} // namespace quarry
