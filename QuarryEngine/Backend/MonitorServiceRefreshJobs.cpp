#include <utility>

#include "QuarryCore/Run/ReadDerivation.h"
#include "QuarryEngine/Backend/GrokModelId.h"
#include "QuarryEngine/Backend/MonitorService.h"
#include "QuarryEngine/Backend/QuarryBackendParts.h"
#include "QuarryEngine/Backend/RunDefinition.h"
#include "QuarryEngine/Run/BackgroundRunWorker.h"
#include "QuarryEngine/Run/RunCacheStore.h"
#include "QuarryEngine/Schedule/RunStartOptions.h"

namespace quarry {

JobSnapshot MonitorService::startRun(const RunRequest& request, bool supersedeExisting,
                                     std::optional<double> timeoutSeconds) const {
    return parts_->runScheduler->start(request, RunStartOptions{supersedeExisting, timeoutSeconds},
                                       runDefinition(request));
}

std::optional<JobSnapshot> MonitorService::getRun(const std::string& idOrSurface,
                                                  std::int64_t since) const {
    if (auto surface = SurfaceKey::fromCallerText(idOrSurface))
        return parts_->runScheduler->get(*surface, since);
    return parts_->runScheduler->get(idOrSurface, since);
}

std::optional<JobSnapshot> MonitorService::cancelRun(const std::string& idOrSurface) const {
    if (auto surface = SurfaceKey::fromCallerText(idOrSurface))
        return parts_->runScheduler->cancel(*surface);
    return parts_->runScheduler->cancel(idOrSurface);
}

std::optional<CachedRun> MonitorService::runResult(const SurfaceKey& surface) const {
    return parts_->runScheduler->result(surface);
}

std::optional<ReadCursor> MonitorService::readCursor(const SurfaceKey& surface) const {
    return parts_->runCache->readCursor(surface);
}

std::optional<ReadCursor> MonitorService::markRunRead(const SurfaceKey& surface,
                                                      Timestamp at) const {
    auto cached = parts_->runScheduler->result(surface);
    if (!cached) return std::nullopt;
    return parts_->runCache->markRead(*cached, at);
}

SurfaceLivenessSummary MonitorService::runLiveness(const std::vector<SurfaceKey>& surfaces) const {
    return parts_->runScheduler->livenessSummary(surfaces);
}

RunScheduleResult MonitorService::scheduleRun(const RunScheduleRequest& request,
                                              Timestamp now) const {
    return parts_->backgroundWorker->upsert(request, now);
}

RunScheduleResult MonitorService::listRunSchedules() const {
    return parts_->backgroundWorker->list();
}

RunScheduleResult MonitorService::fireDueSchedules(Timestamp now) const {
    auto scheduler = parts_->runScheduler;
    return parts_->backgroundWorker->fireDue(now, [scheduler](const RunSchedule& schedule) {
        const RunRequest request{schedule.request.surface, schedule.request.depth,
                                 schedule.request.params};
        return scheduler->start(request, RunStartOptions{false, std::nullopt},
                                runDefinition(request));
    });
}

bool MonitorService::isCachedRunDefinitionChanged(const CachedRun& cachedRun) const {
    // Compared with the fingerprint the surface's definition has now, never a fixed constant.
    return ReadDerivation::isCachedRunDefinitionChanged(cachedRun);
}

} // namespace quarry
