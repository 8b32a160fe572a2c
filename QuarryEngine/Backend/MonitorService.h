#pragma once

#include "QuarryEngine/Backend/BackendService.h"

namespace quarry {

// The operations of monitors and their runs: create, update and delete, the feed and the post
// actions, runs and schedules, drafting and validation, refresh jobs and prefetch schedules. Each
// is documented where QuarryBackend declares it, which forwards to it.
class MonitorService : public BackendService {
public:
    using BackendService::BackendService;

    MonitorMutationResult monitorCreate(const MonitorCreateRequest& request, Timestamp now) const;
    std::optional<MonitorMutationResult> monitorUpdate(const MonitorUpdateRequest& request,
                                                       Timestamp now) const;
    MonitorDeleteResult monitorDelete(const std::string& id) const;
    MonitorCreateManyResult monitorCreateMany(const MonitorCreateManyRequest& request,
                                              Timestamp now) const;
    MonitorFeedResult monitorFeed(const MonitorFeedRequest& request) const;
    std::vector<std::string> monitorFeedIds(const MonitorFeedRequest& request) const;
    std::vector<MonitorFeedItem> monitorFeedItems(const std::vector<std::string>& ids) const;
    MonitorFeedWindow monitorFeedWindow(const MonitorFeedRequest& request,
                                        const std::optional<CaughtPost>& after, std::int64_t limit,
                                        const std::optional<std::string>& text = {}) const;
    std::int64_t monitorFeedSearchCount(const MonitorFeedRequest& request,
                                        const std::string& text) const;
    MonitorTemplateListResult monitorTemplateList() const;
    std::optional<MonitorTemplate> monitorTemplate(const std::string& id) const;
    MonitorListResult monitorList() const;
    MonitorGetResult monitorGet(const std::string& id) const;
    MonitorGetSummaryListResult monitorGetSummaryList() const;
    MonitorUnseenCountsResult monitorUnseenCounts() const;
    MonitorStoreLoadState monitorStoreLoadState() const;
    std::optional<ErrorEnvelope> leadStoreReadFailure() const;
    std::int64_t storeRevision() const;
    std::optional<LeadStoreChanges> storeChangesSince(std::int64_t revision) const;
    MonitorRunListResult monitorRunList(const std::optional<std::string>& monitorId) const;
    MonitorRunListResult monitorRunListAsStored(const std::optional<std::string>& monitorId) const;
    std::optional<Monitor> monitorRecord(const std::string& id) const;
    std::int64_t monitorFeedCount(MonitorFeedMatch match) const;
    bool monitorRunClaimHeld(const std::string& monitorId) const;
    bool monitorRunClaimHeldHere(const std::string& monitorId) const;
    MonitorMarkSeenResult monitorPostMarkSeen(const std::vector<std::string>& postIds) const;
    MonitorPostMutationResult monitorPostStar(const std::string& postId, Timestamp at) const;
    MonitorPostMutationResult monitorPostHide(const std::string& postId) const;
    MonitorPostMutationResult monitorPostUnhide(const std::string& postId) const;
    MonitorRunResult monitorRun(const MonitorRunRequest& request,
                                const std::function<void(const RunActivityEvent&)>& activity = {},
                                std::stop_token stop = {}) const;
    void settleInterruptedRuns() const;
    MonitorScheduleResult
    monitorSchedule(const MonitorScheduleRequest& request, Timestamp now, std::stop_token stop = {},
                    const std::function<void(const RunActivityEvent&)>& activity = {}) const;
    MonitorLaunchAgentResult monitorLaunchd(const MonitorLaunchAgentRequest& request) const;
    MonitorValidateResult monitorValidateCreate(const MonitorCreateRequest& request) const;
    MonitorValidateResult monitorValidateDraft(const MonitorDraftRequest& request) const;
    MonitorOperatorSuggestResult
    monitorOperatorsSuggest(const MonitorOperatorSuggestRequest& request) const;
    MonitorDraftResult monitorDraft(const MonitorDraftRequest& request) const;
    JobSnapshot startRun(const RunRequest& request, bool supersedeExisting,
                         std::optional<double> timeoutSeconds) const;
    std::optional<JobSnapshot> getRun(const std::string& idOrSurface, std::int64_t since) const;
    std::optional<JobSnapshot> cancelRun(const std::string& idOrSurface) const;
    std::optional<CachedRun> runResult(const SurfaceKey& surface) const;
    std::optional<ReadCursor> readCursor(const SurfaceKey& surface) const;
    std::optional<ReadCursor> markRunRead(const SurfaceKey& surface, Timestamp at) const;
    SurfaceLivenessSummary runLiveness(const std::vector<SurfaceKey>& surfaces) const;
    RunScheduleResult scheduleRun(const RunScheduleRequest& request, Timestamp now) const;
    RunScheduleResult listRunSchedules() const;
    RunScheduleResult fireDueSchedules(Timestamp now) const;
    bool isCachedRunDefinitionChanged(const CachedRun& cachedRun) const;

private:
    // Each item's last contact, as `monitorFeed` gives full posts.
    void withContacts(std::vector<MonitorFeedItem>& items) const;
    // The strong new posts of a finished run, on the road a scheduled pass's runs take.
    void deliverNewLeads(const MonitorRunResult& result) const;
};

} // namespace quarry
