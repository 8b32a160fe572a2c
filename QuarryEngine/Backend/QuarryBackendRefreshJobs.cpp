/*
 * Turns the backend's public run, schedule and Grok session calls into calls on the parts that do
 * the work. The run scheduler starts, finds and cancels runs, the run cache keeps the read
 * cursors, and the background worker holds the schedules. Starting by hand and firing a due
 * schedule meet in the same scheduler call, each with a definition built from the request at that
 * moment. Failures such as an unknown run come back as empty optionals.
 */
#include <utility>

#include "QuarryCore/Run/ReadDerivation.h"
#include "QuarryEngine/Backend/GrokModelId.h"
#include "QuarryEngine/Backend/QuarryBackend.h"
#include "QuarryEngine/Backend/RunDefinition.h"
#include "QuarryEngine/Run/BackgroundRunWorker.h"
#include "QuarryEngine/Run/RunCacheStore.h"
#include "QuarryEngine/Schedule/RunStartOptions.h"

namespace quarry {

JobSnapshot QuarryBackend::startRun(const RunRequest& request, bool supersedeExisting,
                                    std::optional<double> timeoutSeconds) const {
    return parts_->runScheduler->start(request, RunStartOptions{supersedeExisting, timeoutSeconds},
                                       runDefinition(request));
}

std::optional<JobSnapshot> QuarryBackend::getRun(const std::string& idOrSurface,
                                                 std::int64_t since) const {
    // The text is tried as a surface first. Whatever parses as one is looked up by surface and
    // does not fall through to the run id lookup, even when that surface has no run.
    if (auto surface = SurfaceKey::fromCallerText(idOrSurface))
        return parts_->runScheduler->get(*surface, since);
    return parts_->runScheduler->get(idOrSurface, since);
}

std::optional<JobSnapshot> QuarryBackend::cancelRun(const std::string& idOrSurface) const {
    // Uses the same surface-before-id order as getRun, so one text names the same run in both
    // calls.
    if (auto surface = SurfaceKey::fromCallerText(idOrSurface))
        return parts_->runScheduler->cancel(*surface);
    return parts_->runScheduler->cancel(idOrSurface);
}

std::optional<CachedRun> QuarryBackend::runResult(const SurfaceKey& surface) const {
    return parts_->runScheduler->result(surface);
}

std::optional<ReadCursor> QuarryBackend::readCursor(const SurfaceKey& surface) const {
    return parts_->runCache->readCursor(surface);
}

std::optional<ReadCursor> QuarryBackend::markRunRead(const SurfaceKey& surface,
                                                     Timestamp at) const {
    // The mark is made against the run the scheduler returns as the result, not against the bare
    // surface. With no result there is nothing to mark, and the cache is left alone.
    auto cached = parts_->runScheduler->result(surface);
    if (!cached) return std::nullopt;
    return parts_->runCache->markRead(*cached, at);
}

SurfaceLivenessSummary QuarryBackend::runLiveness(const std::vector<SurfaceKey>& surfaces) const {
    return parts_->runScheduler->livenessSummary(surfaces);
}

RunScheduleResult QuarryBackend::scheduleRun(const RunScheduleRequest& request,
                                             Timestamp now) const {
    return parts_->backgroundWorker->upsert(request, now);
}

RunScheduleResult QuarryBackend::listRunSchedules() const {
    return parts_->backgroundWorker->list();
}

RunScheduleResult QuarryBackend::fireDueSchedules(Timestamp now) const {
    auto scheduler = parts_->runScheduler;
    // The callback captures its own copy of the scheduler handle and not this backend, so it needs
    // nothing from the object that made it.
    return parts_->backgroundWorker->fireDue(now, [scheduler](const RunSchedule& schedule) {
        const RunRequest request{schedule.request.surface, schedule.request.depth,
                                 schedule.request.params};
        // A due schedule starts without superseding a run and without a timeout of its own,
        // choices that startRun leaves to its caller.
        return scheduler->start(request, RunStartOptions{false, std::nullopt},
                                runDefinition(request));
    });
}

bool QuarryBackend::isCachedRunDefinitionChanged(const CachedRun& cachedRun) const {
    // Compared with the fingerprint the surface's definition has now, never a fixed constant.
    return ReadDerivation::isCachedRunDefinitionChanged(cachedRun);
}

GrokWarmResult QuarryBackend::warmGrok(const GrokWarmRequest& request) const {
    // A refused model is answered here and does not reach the Grok service. The context id and
    // model are copied back so the caller can match the refusal to its request.
    if (auto refused = GrokModelId::refusal(request.model)) {
        GrokWarmResult result;
        result.contextId = request.contextId;
        result.model = request.model;
        result.error = std::move(refused);
        return result;
    }
    return parts_->grok.warm(request);
}

GrokSessionsJSON QuarryBackend::grokSessions(const std::optional<std::string>& contextId) const {
    return parts_->grok.sessions(contextId);
}

GrokSessionsJSON
QuarryBackend::forgetGrokSession(const std::string& contextId,
                                 const std::optional<std::string>& model,
                                 const std::optional<std::string>& workingDir) const {
    return parts_->grok.forget(contextId, model, workingDir);
}

} // namespace quarry
