// Caught posts read from the database one at a time, for a reader that goes through many of
// them (a digest) and needs none of them once it has looked at it.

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

} // namespace quarry
