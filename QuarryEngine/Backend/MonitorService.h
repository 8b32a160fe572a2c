#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "QuarryCore/Error/ErrorEnvelope.h"
#include "QuarryCore/Error/Result.h"
#include "QuarryCore/JSON/Timestamp.h"
#include "QuarryCore/Monitor/Monitor.h"
#include "QuarryCore/Monitor/MonitorCreateManyRequest.h"
#include "QuarryCore/Monitor/MonitorCreateManyResult.h"
#include "QuarryCore/Monitor/MonitorCreateRequest.h"
#include "QuarryCore/Monitor/MonitorDeleteResult.h"
#include "QuarryCore/Monitor/MonitorDraftRequest.h"
#include "QuarryCore/Monitor/MonitorDraftResult.h"
#include "QuarryCore/Monitor/MonitorFeedItem.h"
#include "QuarryCore/Monitor/MonitorFeedRequest.h"
#include "QuarryCore/Monitor/MonitorFeedResult.h"
#include "QuarryCore/Monitor/MonitorGetResult.h"
#include "QuarryCore/Monitor/MonitorGetSummaryListResult.h"
#include "QuarryCore/Monitor/MonitorLaunchAgentRequest.h"
#include "QuarryCore/Monitor/MonitorLaunchAgentResult.h"
#include "QuarryCore/Monitor/MonitorListResult.h"
#include "QuarryCore/Monitor/MonitorMarkSeenResult.h"
#include "QuarryCore/Monitor/MonitorMutationResult.h"
#include "QuarryCore/Monitor/MonitorOperatorSuggestRequest.h"
#include "QuarryCore/Monitor/MonitorOperatorSuggestResult.h"
#include "QuarryCore/Monitor/MonitorPostMutationResult.h"
#include "QuarryCore/Monitor/MonitorScheduleRequest.h"
#include "QuarryCore/Monitor/MonitorScheduleResult.h"
#include "QuarryCore/Monitor/MonitorTemplate.h"
#include "QuarryCore/Monitor/MonitorTemplateListResult.h"
#include "QuarryCore/Monitor/MonitorUnseenCountsResult.h"
#include "QuarryCore/Monitor/MonitorUpdateRequest.h"
#include "QuarryCore/Monitor/MonitorValidateResult.h"
#include "QuarryCore/Post/CaughtPost.h"
#include "QuarryCore/Run/CachedRun.h"
#include "QuarryCore/Run/JobSnapshot.h"
#include "QuarryCore/Run/MonitorRunListResult.h"
#include "QuarryCore/Run/MonitorRunRequest.h"
#include "QuarryCore/Run/MonitorRunResult.h"
#include "QuarryCore/Run/ReadCursor.h"
#include "QuarryCore/Run/RunActivityEvent.h"
#include "QuarryCore/Run/RunRequest.h"
#include "QuarryCore/Run/RunScheduleRequest.h"
#include "QuarryCore/Run/RunScheduleResult.h"
#include "QuarryCore/Run/SurfaceKey.h"
#include "QuarryCore/Run/SurfaceLivenessSummary.h"
#include "QuarryCore/Workflow/MonitorStoreLoadState.h"
#include "QuarryEngine/Backend/BackendService.h"
#include "QuarryEngine/Store/LeadStoreChanges.h"
#include "QuarryEngine/Store/LeadStoreImport.h"
#include "QuarryEngine/Store/MonitorFeedWindow.h"

namespace quarry {

// The operations of monitors and their runs: create, update and delete, the feed and the post
// actions, runs and schedules, drafting and validation, refresh jobs and prefetch schedules.
// QuarryBackend::monitors() hands it out.
class MonitorService : public BackendService {
public:
    using BackendService::BackendService;

    MonitorMutationResult monitorCreate(const MonitorCreateRequest& request, Timestamp now) const;

    // MONITOR_NOT_FOUND when no monitor has the request's id; a refused or failed write is
    // told in the result's own error.
    Result<MonitorMutationResult> monitorUpdate(const MonitorUpdateRequest& request,
                                                Timestamp now) const;
    MonitorDeleteResult monitorDelete(const std::string& id) const;
    MonitorCreateManyResult monitorCreateMany(const MonitorCreateManyRequest& request,
                                              Timestamp now) const;

    // The store's page, with the contact overlay when full posts are asked for, and the strong
    // unseen counts of every monitor whatever the request's filter.
    MonitorFeedResult monitorFeed(const MonitorFeedRequest& request) const;

    // The ids of the whole feed in its order (the request's page and cursor aside), and the
    // items of some of them with the contact overlay as `monitorFeed` gives full posts: a long
    // feed is shown by fetching only the rows on screen.
    std::vector<std::string> monitorFeedIds(const MonitorFeedRequest& request) const;
    std::vector<MonitorFeedItem> monitorFeedItems(const std::vector<std::string>& ids) const;

    // The feed's items after `after` (only its place in the request's order counts), from the
    // top without one: at most `limit`, with the contact overlay, read without loading the
    // whole store where its database allows, so that a window showing the first rows of a
    // large feed reads only those.
    // With `text`, only the posts whose text or author holds those words (FeedTextSearch).
    MonitorFeedWindow monitorFeedWindow(const MonitorFeedRequest& request,
                                        const std::optional<CaughtPost>& after, std::int64_t limit,
                                        const std::optional<std::string>& text = {}) const;

    // How many posts of the request's feed hold the words, read a row at a time.
    std::int64_t monitorFeedSearchCount(const MonitorFeedRequest& request,
                                        const std::string& text) const;
    MonitorTemplateListResult monitorTemplateList() const;
    Result<MonitorTemplate> monitorTemplate(const std::string& id) const;
    MonitorListResult monitorList() const;
    MonitorGetResult monitorGet(const std::string& id) const;
    MonitorGetSummaryListResult monitorGetSummaryList() const;
    MonitorUnseenCountsResult monitorUnseenCounts() const;
    MonitorStoreLoadState monitorStoreLoadState() const;

    // Why the lead store cannot be read (the error every reader answers with), looked at without
    // reading its records; absent when it can be, or there is none yet.
    std::optional<ErrorEnvelope> leadStoreReadFailure() const;

    // The store's revision now, and what moved since an earlier one (see LeadStore).
    std::int64_t storeRevision() const;
    std::optional<LeadStoreChanges> storeChangesSince(std::int64_t revision) const;

    // A merge of an exchange file (monitor-store.json's form) into the store.
    Result<LeadStoreImport> storeImport(const std::filesystem::path& file) const;

    // The store in its exchange form, monitor-store.json's text, handed to `write` a piece at a
    // time (see LeadStore::exportJSON); false from `write` stops it.
    Result<void> storeExportTo(const std::function<bool(std::string_view)>& write) const;

    // The store's own files, which nothing else may write.
    std::vector<std::filesystem::path> storeFiles() const;
    MonitorRunListResult monitorRunList(const std::optional<std::string>& monitorId) const;

    // The runs as the store holds them: nothing is settled first, unlike `monitorRunList`.
    MonitorRunListResult monitorRunListAsStored(const std::optional<std::string>& monitorId) const;

    // The monitor as stored now; MONITOR_NOT_FOUND when no monitor has the id.
    Result<Monitor> monitorRecord(const std::string& id) const;

    // How many caught posts of every monitor the feed holds at `match`, hidden and seen ones
    // counted as the whole feed counts them.
    std::int64_t monitorFeedCount(MonitorFeedMatch match) const;

    // Whether a run holds the monitor's lock now, in any process; and whether a run of this
    // process holds it.
    bool monitorRunClaimHeld(const std::string& monitorId) const;
    bool monitorRunClaimHeldHere(const std::string& monitorId) const;
    MonitorMarkSeenResult monitorPostMarkSeen(const std::vector<std::string>& postIds) const;
    // The post as stored after the change; POST_NOT_FOUND when the store has no such post.
    Result<MonitorFeedItem> monitorPostStar(const std::string& postId, Timestamp at) const;
    Result<MonitorFeedItem> monitorPostHide(const std::string& postId) const;
    Result<MonitorFeedItem> monitorPostUnhide(const std::string& postId) const;

    // Runs one monitor now; `activity` sees each event in order on the calling thread. A model
    // that is not a plain model id is refused before any process starts. Stopping `stop` ends
    // the run early, saved failed with RUN_CANCELLED. A run that keeps strong new posts hands
    // them to the road a scheduled pass's runs take (instant e-mail, the outbox, the webhook)
    // before it returns; what could not be delivered waits where the settings show it.
    MonitorRunResult monitorRun(const MonitorRunRequest& request,
                                const std::function<void(const RunActivityEvent&)>& activity = {},
                                std::stop_token stop = {}) const;

    // Settles the runs that a process left running when it ended (killed, crashed): every
    // running record, of any monitor, whose run's lock no live process holds is stored failed
    // with RUN_CANCELLED "Run interrupted: its process ended." and finished now. A run under
    // way, in this process or another, is left alone. For the start of a process that runs
    // monitors; the run history and each run settle their own monitor as well.
    void settleInterruptedRuns() const;

    // A pass whose model is not a plain id fires nothing. Stopping `stop` cancels the run under
    // way and fires nothing after it; `activity` sees the events of every run of the pass.
    MonitorScheduleResult
    monitorSchedule(const MonitorScheduleRequest& request, Timestamp now, std::stop_token stop = {},
                    const std::function<void(const RunActivityEvent&)>& activity = {}) const;
    MonitorLaunchAgentResult monitorLaunchd(const MonitorLaunchAgentRequest& request) const;
    MonitorValidateResult monitorValidateCreate(const MonitorCreateRequest& request) const;
    MonitorValidateResult monitorValidateDraft(const MonitorDraftRequest& request) const;

    // Checked before any model is asked; suggested operators are checked as the create request
    // they would make. A model that is not a plain id is refused.
    MonitorOperatorSuggestResult
    monitorOperatorsSuggest(const MonitorOperatorSuggestRequest& request) const;
    MonitorDraftResult monitorDraft(const MonitorDraftRequest& request) const;
    JobSnapshot startRun(const RunRequest& request, bool supersedeExisting,
                         std::optional<double> timeoutSeconds) const;

    // `idOrSurface` is "home", "search:" and a query, or else a job id taken verbatim.
    Result<JobSnapshot> getRun(const std::string& idOrSurface, std::int64_t since) const;
    Result<JobSnapshot> cancelRun(const std::string& idOrSurface) const;
    Result<CachedRun> runResult(const SurfaceKey& surface) const;
    std::optional<ReadCursor> readCursor(const SurfaceKey& surface) const;
    std::optional<ReadCursor> markRunRead(const SurfaceKey& surface, Timestamp at) const;
    SurfaceLivenessSummary runLiveness(const std::vector<SurfaceKey>& surfaces) const;
    RunScheduleResult scheduleRun(const RunScheduleRequest& request, Timestamp now) const;
    RunScheduleResult listRunSchedules() const;
    RunScheduleResult fireDueSchedules(Timestamp now) const;

    // Whether the cached run's definition differs from the one its surface has now.
    bool isCachedRunDefinitionChanged(const CachedRun& cachedRun) const;

private:
    // Each item's last contact, as `monitorFeed` gives full posts.
    void withContacts(std::vector<MonitorFeedItem>& items) const;
    // The strong new posts of a finished run, on the road a scheduled pass's runs take.
    void deliverNewLeads(const MonitorRunResult& result) const;
};

} // namespace quarry
