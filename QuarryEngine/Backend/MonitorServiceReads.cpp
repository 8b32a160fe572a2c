#include <algorithm>
#include <map>
#include <utility>

#include "QuarryCore/Monitor/FeedTextSearch.h"
#include "QuarryCore/Monitor/MonitorTemplateCatalog.h"
#include "QuarryCore/Run/MonitorRunSummary.h"
#include "QuarryEngine/Backend/GrokModelId.h"
#include "QuarryEngine/Backend/MonitorService.h"
#include "QuarryEngine/Backend/QuarryBackendParts.h"
#include "QuarryEngine/Contact/ContactStore.h"
#include "QuarryEngine/Monitor/RunLockFile.h"
#include "QuarryEngine/Platform/FileUserDefaults.h"
#include "QuarryEngine/Platform/Files.h"
#include "QuarryEngine/Platform/QYLog.h"
#include "QuarryEngine/Platform/QuarryPaths.h"
#include "QuarryEngine/Run/NewLeadDelivery.h"
#include "QuarryEngine/Store/LeadStore.h"

namespace quarry {

namespace {

std::map<std::string, std::int64_t> runCounts(const std::vector<MonitorRun>& runs) {
    std::map<std::string, std::int64_t> counts;
    for (const auto& run : runs) ++counts[run.monitorId];
    return counts;
}

std::int64_t countOf(const std::map<std::string, std::int64_t>& counts, const std::string& id) {
    auto it = counts.find(id);
    return it == counts.end() ? 0 : it->second;
}

MonitorPostMutationResult postResult(Result<std::optional<MonitorFeedItem>> r) {
    if (!r.ok()) return MonitorPostMutationResult{std::nullopt, std::move(r).error()};
    return MonitorPostMutationResult{std::move(r).value(), std::nullopt};
}

} // namespace

MonitorFeedResult MonitorService::monitorFeed(const MonitorFeedRequest& request) const {
    LeadStore& store = *parts_->leadStore;
    MonitorFeedResult page = store.feed(request);
    if (request.includeFullPosts && page.posts) {
        for (auto& item : *page.posts) {
            const std::string accountId = LeadStore::accountId(item.caughtPost.post);
            item.memory.lastContactedAt = parts_->contactStore->history(accountId).lastContactedAt;
        }
    }
    const MonitorUnseenCountsResult unseen = store.unseenCounts(MonitorFeedMatch::strong);
    page.unseenAll = unseen.all;
    page.unseenByMonitor = unseen.byMonitor;
    return page;
}

std::vector<std::string> MonitorService::monitorFeedIds(const MonitorFeedRequest& request) const {
    return parts_->leadStore->feedIds(request);
}

std::vector<MonitorFeedItem>
MonitorService::monitorFeedItems(const std::vector<std::string>& ids) const {
    // Read where they lie, so that a window showing a few rows never holds the whole store.
    auto items = parts_->leadStore->feedItems(ids);
    withContacts(items);
    return items;
}

MonitorFeedWindow MonitorService::monitorFeedWindow(const MonitorFeedRequest& request,
                                                    const std::optional<CaughtPost>& after,
                                                    std::int64_t limit,
                                                    const std::optional<std::string>& text) const {
    LeadStore& store = *parts_->leadStore;
    auto window = store.feedWindow(request, after, limit, text);
    if (!window) {
        // A store with no database yet is small: its whole list is cut here.
        auto ids = store.feedIds(request);
        if (const auto needle = text ? FeedTextSearch::needle(*text) : std::nullopt) {
            ids.clear();
            for (const auto& item : store.feedItems(store.feedIds(request)))
                if (FeedTextSearch::matches(item.caughtPost, *needle)) ids.push_back(item.id());
        }
        auto from = ids.begin();
        if (after) {
            from = std::find(ids.begin(), ids.end(), after->id);
            if (from != ids.end()) ++from;
        }
        const auto rest = static_cast<std::int64_t>(ids.end() - from);
        const auto shown = std::clamp<std::int64_t>(limit, 0, rest);
        window = MonitorFeedWindow{
            .items = store.feedItems({from, from + static_cast<std::ptrdiff_t>(shown)}),
            .more = shown < rest};
    }
    withContacts(window->items);
    return std::move(*window);
}

std::int64_t MonitorService::monitorFeedSearchCount(const MonitorFeedRequest& request,
                                                    const std::string& text) const {
    return parts_->leadStore->caughtPostCount(request.monitorId, request.match,
                                              request.includeHidden, request.unseenOnly, text);
}

void MonitorService::withContacts(std::vector<MonitorFeedItem>& items) const {
    for (auto& item : items)
        item.memory.lastContactedAt =
            parts_->contactStore->history(LeadStore::accountId(item.caughtPost.post))
                .lastContactedAt;
}

MonitorTemplateListResult MonitorService::monitorTemplateList() const {
    return MonitorTemplateListResult{MonitorTemplateCatalog::templates()};
}

std::optional<MonitorTemplate> MonitorService::monitorTemplate(const std::string& id) const {
    return MonitorTemplateCatalog::templateWithId(id);
}

MonitorListResult MonitorService::monitorList() const {
    return MonitorListResult{parts_->leadStore->storedMonitors()};
}

MonitorGetResult MonitorService::monitorGet(const std::string& id) const {
    auto overview = parts_->leadStore->monitorOverview(id);
    if (!overview.monitor) return MonitorGetResult{std::nullopt, false, 0, 0, 0, std::nullopt};
    std::optional<MonitorRunSummary> last;
    if (!overview.runs.empty()) last = MonitorRunSummary::make(overview.runs.front());
    return MonitorGetResult{std::move(overview.monitor),
                            true,
                            static_cast<std::int64_t>(overview.runs.size()),
                            overview.caughtCount,
                            overview.unseenCount,
                            std::move(last)};
}

MonitorGetSummaryListResult MonitorService::monitorGetSummaryList() const {
    LeadStore& store = *parts_->leadStore;
    const std::vector<Monitor> monitors = store.monitors();
    const MonitorUnseenCountsResult unseen = store.unseenCounts(MonitorFeedMatch::strong);
    const auto runs = runCounts(store.runs());
    MonitorGetSummaryListResult result;
    for (const auto& m : monitors) {
        result.monitors.push_back(
            AgentMonitorSummaryRow{m.id, m.name, m.live, std::string(rawValue(m.schedule.kind)),
                                   countOf(unseen.byMonitor, m.id), countOf(runs, m.id)});
    }
    return result;
}

MonitorUnseenCountsResult MonitorService::monitorUnseenCounts() const {
    return parts_->leadStore->unseenCounts(MonitorFeedMatch::strong);
}

MonitorStoreLoadState MonitorService::monitorStoreLoadState() const {
    return parts_->leadStore->loadState();
}

std::optional<ErrorEnvelope> MonitorService::leadStoreReadFailure() const {
    return parts_->leadStore->readFailure();
}

std::int64_t MonitorService::storeRevision() const {
    return parts_->leadStore->storedRevision();
}

std::optional<LeadStoreChanges> MonitorService::storeChangesSince(std::int64_t revision) const {
    return parts_->leadStore->storedChangesSince(revision);
}

MonitorRunListResult
MonitorService::monitorRunList(const std::optional<std::string>& monitorId) const {
    RunLockFile::settleInterrupted(*parts_->leadStore, QuarryPaths::support(environment()),
                                   monitorId, now());
    return MonitorRunListResult{parts_->leadStore->runs(monitorId)};
}

MonitorRunListResult
MonitorService::monitorRunListAsStored(const std::optional<std::string>& monitorId) const {
    return MonitorRunListResult{parts_->leadStore->storedRuns(monitorId)};
}

std::optional<Monitor> MonitorService::monitorRecord(const std::string& id) const {
    return parts_->leadStore->monitor(id);
}

std::int64_t MonitorService::monitorFeedCount(MonitorFeedMatch match) const {
    return parts_->leadStore->caughtPostCount(std::nullopt, match, false, false);
}

bool MonitorService::monitorRunClaimHeld(const std::string& monitorId) const {
    return parts_->monitorRunner.claimHeld(monitorId);
}

bool MonitorService::monitorRunClaimHeldHere(const std::string& monitorId) const {
    return parts_->monitorRunner.claimHeldHere(monitorId);
}

void MonitorService::settleInterruptedRuns() const {
    RunLockFile::settleInterrupted(*parts_->leadStore, QuarryPaths::support(environment()),
                                   std::nullopt, now());
}

MonitorMarkSeenResult
MonitorService::monitorPostMarkSeen(const std::vector<std::string>& postIds) const {
    auto r = parts_->leadStore->markSeen(postIds);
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
