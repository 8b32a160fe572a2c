/*
 * Starts, finds and cancels refresh jobs, tracks how far their cached results were read, and keeps
 * the schedules that start them. The run scheduler owns jobs and results, the run cache holds the
 * read cursors, and the background worker holds the schedules. A due schedule goes from the worker
 * back into the same run scheduler that startRun uses, so both kinds of job can be looked up and
 * cancelled alike.
 */
#include <utility>

#include "QuarryCore/Error/NotFound.h"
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

namespace {

// Turns an absent value into the given error. The error is an ordinary argument, so it is built
// even when the value is found.
template <class T> Result<T> foundOr(std::optional<T> found, ErrorEnvelope missing) {
    if (found) return std::move(*found);
    return missing;
}

} // namespace

Result<JobSnapshot> MonitorService::getRun(const std::string& idOrSurface,
                                           std::int64_t since) const {
    auto surface = SurfaceKey::fromCallerText(idOrSurface);
    // Text that names a surface looks up that surface's job; other text is tried as a job id. The
    // error carries the caller's own text in both cases.
    return foundOr(surface ? parts_->runScheduler->get(*surface, since)
                           : parts_->runScheduler->get(idOrSurface, since),
                   NotFound::run(idOrSurface));
}

Result<JobSnapshot> MonitorService::cancelRun(const std::string& idOrSurface) const {
    auto surface = SurfaceKey::fromCallerText(idOrSurface);
    return foundOr(surface ? parts_->runScheduler->cancel(*surface)
                           : parts_->runScheduler->cancel(idOrSurface),
                   NotFound::run(idOrSurface));
}

Result<CachedRun> MonitorService::runResult(const SurfaceKey& surface) const {
    return foundOr(parts_->runScheduler->result(surface), NotFound::cachedRun(surface.rawValue));
}

std::optional<ReadCursor> MonitorService::readCursor(const SurfaceKey& surface) const {
    return parts_->runCache->readCursor(surface);
}

std::optional<ReadCursor> MonitorService::markRunRead(const SurfaceKey& surface,
                                                      Timestamp at) const {
    // The cursor is set against a cached result, so a surface without one is left unmarked and
    // gives nothing back.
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
    // The callback holds its own copy of the scheduler handle and so does not depend on this
    // service object.
    auto scheduler = parts_->runScheduler;
    return parts_->backgroundWorker->fireDue(now, [scheduler](const RunSchedule& schedule) {
        // The request is rebuilt from what the schedule saved, but its definition is worked out at
        // firing time, so an old schedule starts with the definition of today.
        const RunRequest request{schedule.request.surface, schedule.request.depth,
                                 schedule.request.params};
        // A scheduled start does not ask to supersede an existing job and sets no timeout of its
        // own, unlike startRun, where the caller chooses both.
        return scheduler->start(request, RunStartOptions{false, std::nullopt},
                                runDefinition(request));
    });
}

bool MonitorService::isCachedRunDefinitionChanged(const CachedRun& cachedRun) const {
    // Compared with the fingerprint the surface's definition has now, never a fixed constant.
    return ReadDerivation::isCachedRunDefinitionChanged(cachedRun);
}

} // namespace quarry
