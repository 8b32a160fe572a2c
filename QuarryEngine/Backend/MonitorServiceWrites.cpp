/*
 * Carries the monitor area's writes to the lead store: settling interrupted runs, marking posts
 * seen, starring, hiding and unhiding them, and importing an exchange file. The star and hide
 * calls pass the store's answer through one helper, so a post the store lacks comes back as a
 * not-found error. Mark-seen and import have no such step.
 */
#include <utility>

#include "QuarryCore/Error/NotFound.h"
#include "QuarryEngine/Backend/MonitorService.h"
#include "QuarryEngine/Backend/QuarryBackendParts.h"
#include "QuarryEngine/Monitor/RunLockFile.h"
#include "QuarryEngine/Platform/QuarryPaths.h"
#include "QuarryEngine/Store/LeadStore.h"

namespace quarry {

namespace {

// The store answers no item for a post it lacks; the facade answers that as its error.
Result<MonitorFeedItem> postResult(Result<std::optional<MonitorFeedItem>> r,
                                   const std::string& postId) {
    // The order matters: the value may be read once ok() holds, and the optional inside may be
    // moved from once it is known to hold an item.
    if (!r.ok()) return std::move(r).error();
    if (!r.value()) return NotFound::post(postId);
    return std::move(*r.value());
}

} // namespace

void MonitorService::settleInterruptedRuns() const {
    RunLockFile::settleInterrupted(*parts_->leadStore, QuarryPaths::support(environment()),
                                   std::nullopt, now());
}

MonitorMarkSeenResult
MonitorService::monitorPostMarkSeen(const std::vector<std::string>& postIds) const {
    // The store writes the rows alone where it can.
    auto r = parts_->leadStore->markSeen(postIds);
    // A failure travels inside the answer: the first field stays empty and the error fills the
    // second, which is nullopt on success.
    if (!r.ok()) return MonitorMarkSeenResult{{}, std::move(r).error()};
    return MonitorMarkSeenResult{std::move(r).value(), std::nullopt};
}

Result<MonitorFeedItem> MonitorService::monitorPostStar(const std::string& postId,
                                                        Timestamp at) const {
    return postResult(parts_->leadStore->setStarred(postId, at), postId);
}

Result<MonitorFeedItem> MonitorService::monitorPostHide(const std::string& postId) const {
    return postResult(parts_->leadStore->setHidden(postId, true), postId);
}

Result<MonitorFeedItem> MonitorService::monitorPostUnhide(const std::string& postId) const {
    return postResult(parts_->leadStore->setHidden(postId, false), postId);
}

Result<LeadStoreImport> MonitorService::storeImport(const std::filesystem::path& file) const {
    return parts_->leadStore->importJSON(file);
}

} // namespace quarry
