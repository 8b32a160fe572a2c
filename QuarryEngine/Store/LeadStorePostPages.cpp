// Caught posts read from the database one at a time, for a reader that goes through many of
// them (a digest, a triage) and needs none of them once it has looked at it.

#include <optional>
#include <set>
#include <string>

#include "QuarryEngine/Store/LeadStore.h"
#include "QuarryEngine/Store/LeadStoreDatabase.h"

namespace quarry {

bool LeadStore::eachCaughtPostInPlace(const std::optional<std::string>& monitorId,
                                      MonitorFeedMatch match, bool includeHidden, bool unseenOnly,
                                      MonitorFeedSort sort,
                                      const std::function<bool(CaughtPost&&)>& visit) {
    auto opened = LeadStoreDatabase::open(filePath_, writeLockTimeout());
    if (opened.status != LeadStoreDatabase::Status::ok) return false;
    const LeadStoreDatabase::FeedCriteria criteria{monitorId, match, includeHidden, unseenOnly,
                                                   sort};
    return opened.database->eachFeedPost(criteria, visit).ok();
}

std::optional<std::set<std::string>> LeadStore::archivedLeadPostIdsInPlace() {
    auto opened = LeadStoreDatabase::open(filePath_, writeLockTimeout());
    if (opened.status != LeadStoreDatabase::Status::ok) return std::nullopt;
    auto rows = opened.database->leadRows(LeadInboxSort::newestPost, false);
    if (!rows.ok()) return std::nullopt;
    std::set<std::string> ids;
    for (;;) {
        auto row = rows.value()->next();
        if (!row.ok()) return std::nullopt;
        if (!row.value()) return ids;
        ids.insert(std::move(row.value()->lead.postId));
    }
}

} // namespace quarry
