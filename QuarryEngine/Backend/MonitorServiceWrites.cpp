#include <utility>

#include "QuarryEngine/Backend/MonitorService.h"
#include "QuarryEngine/Backend/QuarryBackendParts.h"
#include "QuarryEngine/Monitor/RunLockFile.h"
#include "QuarryEngine/Platform/QuarryPaths.h"
#include "QuarryEngine/Store/LeadStore.h"

namespace quarry {

namespace {

MonitorPostMutationResult postResult(Result<std::optional<MonitorFeedItem>> r) {
    if (!r.ok()) return MonitorPostMutationResult{std::nullopt, std::move(r).error()};
    return MonitorPostMutationResult{std::move(r).value(), std::nullopt};
}

} // namespace

void MonitorService::settleInterruptedRuns() const {
    RunLockFile::settleInterrupted(*parts_->leadStore, QuarryPaths::support(environment()),
                                   std::nullopt, now());
}

MonitorMarkSeenResult
MonitorService::monitorPostMarkSeen(const std::vector<std::string>& postIds) const {
    // A window marks the rows it shows: written on their rows alone where the store allows.
    auto inPlace = parts_->leadStore->markSeenInPlace(postIds);
    auto r = inPlace ? std::move(*inPlace) : parts_->leadStore->markSeen(postIds);
    if (!r.ok()) return MonitorMarkSeenResult{{}, std::move(r).error()};
    return MonitorMarkSeenResult{std::move(r).value(), std::nullopt};
}

MonitorPostMutationResult MonitorService::monitorPostStar(const std::string& postId,
                                                          Timestamp at) const {
    return postResult(parts_->leadStore->setStarred(postId, at));
}

MonitorPostMutationResult MonitorService::monitorPostHide(const std::string& postId) const {
    return postResult(parts_->leadStore->setHidden(postId, true));
}

MonitorPostMutationResult MonitorService::monitorPostUnhide(const std::string& postId) const {
    return postResult(parts_->leadStore->setHidden(postId, false));
}

Result<LeadStoreImport> MonitorService::storeImport(const std::filesystem::path& file) const {
    return parts_->leadStore->importJSON(file);
}

} // namespace quarry
