#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "QuarryEngine/Backend/GrokModelId.h"
#include "QuarryEngine/Backend/MonitorService.h"
#include "QuarryEngine/Backend/QuarryBackendParts.h"
#include "QuarryEngine/Monitor/RunLockFile.h"
#include "QuarryEngine/Platform/FileUserDefaults.h"
#include "QuarryEngine/Platform/Files.h"
#include "QuarryEngine/Platform/QYLog.h"
#include "QuarryEngine/Platform/QuarryPaths.h"
#include "QuarryEngine/Run/NewLeadDelivery.h"
#include "QuarryEngine/Store/LeadStore.h"

namespace quarry {

// The history settles the runs of its monitors that a process left running first.
MonitorRunListResult
MonitorService::monitorRunList(const std::optional<std::string>& monitorId) const {
    RunLockFile::settleInterrupted(*parts_->leadStore, QuarryPaths::support(environment()),
                                   monitorId, now());
    return MonitorRunListResult{parts_->leadStore->runs(monitorId)};
}

MonitorRunResult
MonitorService::monitorRun(const MonitorRunRequest& request,
                           const std::function<void(const RunActivityEvent&)>& activity,
                           std::stop_token stop) const {
    if (auto refused = GrokModelId::refusal(request.model)) {
        const Timestamp now = this->now();
        MonitorRun run{MonitorRunner::runId(request.monitorId),
                       request.monitorId,
                       now,
                       now,
                       MonitorRunStatus::failed,
                       "",
                       0.0,
                       std::nullopt,
                       0,
                       0,
                       0,
                       {*refused},
                       std::nullopt};
        return MonitorRunResult{false, std::move(run), {}, {}, {}, {}, std::move(refused)};
    }
    MonitorRunResult result = parts_->monitorRunner.run(request, now(), activity, std::move(stop));
    deliverNewLeads(result);
    return result;
}

void MonitorService::deliverNewLeads(const MonitorRunResult& result) const {
    if (!result.success || !NewLeadDelivery::hasNewLeads(result)) return;
    // A run asked for now delivers its new leads as a scheduled one does: a later pass finds
    // them kept already and sends nothing again.
    const Timestamp at = now();
    const std::vector<ScheduledMonitorRun> runs{ScheduledMonitorRun{
        result.run.monitorId, at, result,
        MonitorNotificationDecision{false, result.run.monitorId, {}, std::nullopt, std::nullopt}}};
    auto defaults = FileUserDefaults::standard(environment());
    // What could not be delivered waits in the outboxes, where the settings show it.
    (void)NewLeadDelivery::deliver(runs, parts_->leadStore->monitors(), environment(), defaults, at,
                                   NewLeadDelivery::runNowWebhookBudget);
}

namespace {

// The notice of a pass that cannot read the store, given once for each cause: the text last
// told is kept beside the store, and a pass that reads the store again clears it.
std::optional<MonitorFailureNotificationDecision>
storeUnreadableNotice(const std::filesystem::path& root,
                      const std::optional<ErrorEnvelope>& failure, Timestamp now) {
    const std::filesystem::path told = root / ".store-unreadable-noticed";
    if (!failure) {
        std::error_code ec;
        std::filesystem::remove(told, ec);
        return std::nullopt;
    }
    std::string before;
    if (auto read = Files::read(told); read.ok()) before = std::move(read.bytes);
    if (before == failure->message) return std::nullopt;
    (void)Files::writeAtomically(told, failure->message, 0600);
    MonitorFailureNotification notice;
    notice.id = "store-unreadable:" + std::to_string(MonitorFailureNotification::idSeconds(now));
    notice.monitorName = "All monitors";
    notice.title = "Quarry monitors cannot run";
    notice.body = failure->message + (failure->agentAction ? " " + *failure->agentAction : "");
    notice.createdAt = now;
    return MonitorFailureNotificationDecision{true, std::move(notice), std::nullopt};
}

} // namespace

MonitorScheduleResult MonitorService::monitorSchedule(
    const MonitorScheduleRequest& request, Timestamp now, std::stop_token stop,
    const std::function<void(const RunActivityEvent&)>& activity) const {
    if (request.action == MonitorScheduleAction::list) return parts_->monitorScheduler.list(now);
    // A pass runs every due monitor with the request's model: refused before any run starts.
    if (!GrokModelId::isPlain(request.model))
        return MonitorScheduleResult{false, MonitorScheduleAction::fireDue,          {}, {}, {},
                                     {},    std::string(GrokModelId::refusalMessage)};
    // A pass over a store it cannot read fails with the cause, instead of finding nothing due.
    const auto unreadable = parts_->leadStore->readFailure();
    const auto notice = storeUnreadableNotice(QuarryPaths::support(environment()), unreadable, now);
    if (unreadable) {
        QYLog::shared().log("background", "fire-due refused: " + unreadable->message);
        MonitorScheduleResult refused{
            false, MonitorScheduleAction::fireDue, {}, {}, {}, {}, unreadable->message};
        if (notice) refused.failureNotifications.push_back(*notice);
        return refused;
    }
    // A pass first settles the runs that a process left running when it ended.
    settleInterruptedRuns();
    return parts_->monitorScheduler.fireDue(request, now, std::move(stop), activity);
}

MonitorLaunchAgentResult
MonitorService::monitorLaunchd(const MonitorLaunchAgentRequest& request) const {
    return parts_->monitorLaunchAgent.apply(request);
}

} // namespace quarry
