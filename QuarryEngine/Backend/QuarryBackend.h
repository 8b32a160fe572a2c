#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "QuarryCore/Agent/AgentTokenStatsReport.h"
#include "QuarryCore/Contracts/BackendToolResult.h"
#include "QuarryCore/Contracts/ErrorExplainResult.h"
#include "QuarryCore/Doctor/DoctorResult.h"
#include "QuarryCore/Grok/GrokCostReport.h"
#include "QuarryCore/Grok/GrokHealthStatus.h"
#include "QuarryCore/Grok/GrokPreferences.h"
#include "QuarryCore/Grok/GrokSessionsJSON.h"
#include "QuarryCore/Grok/GrokWarmRequest.h"
#include "QuarryCore/Grok/GrokWarmResult.h"
#include "QuarryCore/Help/HelpGetResult.h"
#include "QuarryCore/Help/HelpSearchResult.h"
#include "QuarryCore/JSON/Timestamp.h"
#include "QuarryCore/Monitor/MonitorCreateManyRequest.h"
#include "QuarryCore/Monitor/MonitorCreateManyResult.h"
#include "QuarryCore/Monitor/MonitorCreateRequest.h"
#include "QuarryCore/Monitor/MonitorDeleteResult.h"
#include "QuarryCore/Monitor/MonitorDraftRequest.h"
#include "QuarryCore/Monitor/MonitorDraftResult.h"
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
#include "QuarryCore/Monitor/RelevanceJudgeRequest.h"
#include "QuarryCore/Post/RelevanceJudgeResult.h"
#include "QuarryCore/Post/XSearchRequest.h"
#include "QuarryCore/Post/XSearchResult.h"
#include "QuarryCore/Reply/ReplyDraftGenerationRequest.h"
#include "QuarryCore/Reply/ReplyDraftGenerationResult.h"
#include "QuarryCore/Run/MonitorRunListResult.h"
#include "QuarryCore/Run/MonitorRunRequest.h"
#include "QuarryCore/Run/MonitorRunResult.h"
#include "QuarryCore/Run/RunActivityEvent.h"
#include "QuarryCore/Run/RunScheduleRequest.h"
#include "QuarryCore/Run/RunScheduleResult.h"
#include "QuarryCore/Setup/ToolProbeRecord.h"
#include "QuarryCore/Status/AppStatusResult.h"
#include "QuarryCore/Status/AppVersionInfo.h"
#include "QuarryCore/Voice/VoiceBootstrapRequest.h"
#include "QuarryCore/Voice/VoiceBootstrapResult.h"
#include "QuarryCore/Workflow/AgentReadiness.h"
#include "QuarryCore/Workflow/AgentWorkflowMode.h"
#include "QuarryCore/Workflow/LeadPipelineAuditResult.h"
#include "QuarryCore/Workflow/MonitorAuditPreviewResult.h"
#include "QuarryCore/Workflow/MonitorFixSafeResult.h"
#include "QuarryCore/Workflow/MonitorStoreLoadState.h"
#include "QuarryCore/Workflow/QuarryctlContextPackResult.h"
#include "QuarryCore/Workflow/QuarryctlQuickstartResult.h"
#include "QuarryCore/Workflow/QuarryctlSelfResult.h"
#include "QuarryEngine/Drafting/MonitorOperatorComposer.h"
#include "QuarryEngine/Grok/GrokCLIService.h"
#include "QuarryEngine/Monitor/MonitorRunner.h"
#include "QuarryEngine/Schedule/MonitorLaunchAgentController.h"
#include "QuarryEngine/Schedule/MonitorScheduler.h"
#include "QuarryEngine/Search/XAPICredentialStore.h"
#include "QuarryEngine/Search/XAPISearchService.h"
#include "QuarryEngine/Search/XSearchService.h"
#include "QuarryEngine/Store/LeadStoreWriteResult.h"

namespace quarry {

class ContactStore;
class HarvestCacheStore;
class HarvestPoolStore;
class LeadStore;
class RunCacheStore;
class RunScheduleStore;
class BackgroundRunWorker;
class VoiceStore;
class XAPICredentialStore;

// What a backend is built from: the three required stores, optional replacement functions that
// take the place of the built-in services, optional stores, and the clock. Every absent entry
// gets the production part over the support folder.
struct QuarryBackendConfiguration {
    using MonitorSearch = std::function<XSearchResult(const XSearchRequest&)>;
    using OperatorCompose =
        std::function<MonitorOperatorSuggestResult(const MonitorOperatorSuggestRequest&)>;
    using MonitorDraft = std::function<MonitorDraftResult(const MonitorDraftRequest&)>;
    using RelevanceJudgeFunction =
        std::function<RelevanceJudgeResult(const RelevanceJudgeRequest&)>;
    using ReplyDrafterFunction =
        std::function<ReplyDraftGenerationResult(const ReplyDraftGenerationRequest&)>;
    using VoiceBootstrapperFunction =
        std::function<VoiceBootstrapResult(const VoiceBootstrapRequest&)>;

    // Required.
    std::shared_ptr<LeadStore> leadStore;
    std::shared_ptr<VoiceStore> voiceStore;
    std::shared_ptr<ContactStore> contactStore;

    // Absent: the production Grok gateway over the support folder.
    std::optional<GrokCLIService> grok;

    // Replacement functions; each is safe to call from any thread and reports failure in its
    // result. Absent: the built-in service.
    MonitorSearch monitorSearch;
    OperatorCompose operatorCompose;
    MonitorDraft monitorDraft;
    RelevanceJudgeFunction relevanceJudge;
    ReplyDrafterFunction replyDrafter;
    VoiceBootstrapperFunction voiceBootstrapper;

    // Absent: opened on their files in the support folder.
    std::shared_ptr<RunCacheStore> runCacheStore;
    std::shared_ptr<RunScheduleStore> runScheduleStore;
    std::shared_ptr<HarvestCacheStore> harvestCacheStore;

    // The X API token vault and the X API transport. Absent: the process's vault and the
    // client's own HTTP fetcher.
    std::shared_ptr<XAPICredentialStore> xApiCredentials;
    XAPISearchService::Fetcher xApiFetcher;

    // The current time of every operation that takes none. Absent: the system clock.
    std::function<Timestamp()> clock;
};

// The one handle through which the front ends perform every product operation. A small value
// over one shared, immutable set of parts: copies share every store, cache, scheduler and warm
// Grok worker. Every operation blocks, may be called from any thread and reports failures inside
// its result.
class QuarryBackend {
public:
    // The shared parts, built once by the constructor and never changed.
    struct Parts {
        GrokCLIService grok;
        XSearchService xSearch;
        std::shared_ptr<RunCacheStore> runCache;
        std::shared_ptr<LeadStore> leadStore;
        std::shared_ptr<VoiceStore> voiceStore;
        std::shared_ptr<ContactStore> contactStore;
        MonitorRunner monitorRunner;
        MonitorScheduler monitorScheduler;
        MonitorLaunchAgentController monitorLaunchAgent;
        MonitorOperatorComposer operatorComposer;
        QuarryBackendConfiguration::MonitorDraft monitorDrafter;
        QuarryBackendConfiguration::ReplyDrafterFunction replyDrafter;
        QuarryBackendConfiguration::VoiceBootstrapperFunction voiceBootstrapper;
        std::shared_ptr<HarvestCacheStore> harvestCache;
        std::shared_ptr<HarvestPoolStore> harvestPool;
        std::shared_ptr<RunScheduleStore> runScheduleStore;
        std::shared_ptr<BackgroundRunWorker> backgroundWorker;
        std::shared_ptr<XAPICredentialStore> xApiCredentials;
        std::function<Timestamp()> clock;
    };

    // Never fails and never throws; reads the cache and schedule files and the judge and reply
    // settings of the environment once. The required stores must be given.
    explicit QuarryBackend(QuarryBackendConfiguration configuration);

    const Parts& parts() const { return *parts_; }
    Timestamp now() const { return parts_->clock(); }

    // ---- monitor create, update, delete ----------------------------------------------------

    MonitorMutationResult monitorCreate(const MonitorCreateRequest& request, Timestamp now) const;
    // Absent when no monitor has the request's id.
    std::optional<MonitorMutationResult> monitorUpdate(const MonitorUpdateRequest& request,
                                                       Timestamp now) const;
    MonitorDeleteResult monitorDelete(const std::string& id) const;
    MonitorCreateManyResult monitorCreateMany(const MonitorCreateManyRequest& request,
                                              Timestamp now) const;
    // The error a failed lead store write reports; none for no write or a persisted one.
    static std::optional<ErrorEnvelope>
    monitorPersistenceError(const std::optional<LeadStoreWriteResult>& write);

    // ---- monitor reads, post actions, runs and schedules -----------------------------------

    // The store's page, with the contact overlay when full posts are asked for, and the strong
    // unseen counts of every monitor whatever the request's filter.
    MonitorFeedResult monitorFeed(const MonitorFeedRequest& request) const;
    MonitorTemplateListResult monitorTemplateList() const;
    std::optional<MonitorTemplate> monitorTemplate(const std::string& id) const;
    MonitorListResult monitorList() const;
    MonitorGetResult monitorGet(const std::string& id) const;
    MonitorGetSummaryListResult monitorGetSummaryList() const;
    MonitorUnseenCountsResult monitorUnseenCounts() const;
    MonitorStoreLoadState monitorStoreLoadState() const;
    MonitorRunListResult monitorRunList(const std::optional<std::string>& monitorId) const;
    MonitorMarkSeenResult monitorPostMarkSeen(const std::vector<std::string>& postIds) const;
    MonitorPostMutationResult monitorPostStar(const std::string& postId, Timestamp at) const;
    MonitorPostMutationResult monitorPostHide(const std::string& postId) const;
    MonitorPostMutationResult monitorPostUnhide(const std::string& postId) const;
    // Runs one monitor now; `activity` sees each event in order on the calling thread. A model
    // that is not a plain model id is refused before any process starts.
    MonitorRunResult
    monitorRun(const MonitorRunRequest& request,
               const std::function<void(const RunActivityEvent&)>& activity = {}) const;
    MonitorScheduleResult monitorSchedule(const MonitorScheduleRequest& request,
                                          Timestamp now) const;
    MonitorLaunchAgentResult monitorLaunchd(const MonitorLaunchAgentRequest& request) const;

    // ---- drafting and validation ------------------------------------------------------------

    MonitorValidateResult monitorValidateCreate(const MonitorCreateRequest& request) const;
    MonitorValidateResult monitorValidateDraft(const MonitorDraftRequest& request) const;
    // Checked before any model is asked; suggested operators are checked as the create request
    // they would make. A model that is not a plain id is refused.
    MonitorOperatorSuggestResult
    monitorOperatorsSuggest(const MonitorOperatorSuggestRequest& request) const;
    MonitorDraftResult monitorDraft(const MonitorDraftRequest& request) const;

    // ---- readiness, Grok and X API ----------------------------------------------------------

    // Without an input: no Grok probe, no monitors, the storage write probe, no X API key.
    BackendToolResult hello(const std::optional<AgentReadinessInput>& readinessInput) const;
    // Probes the Grok CLI (the smoke prompt only when `full`) and saves the probe record.
    ToolProbeRecord detectGrok(bool full, const std::string& model) const;
    DoctorResult doctor(bool full, bool autoFix, const std::string& model,
                        const AppVersionInfo& versionInfo) const;
    AppStatusResult appStatus(const AppVersionInfo& versionInfo) const;
    std::optional<ErrorExplainResult> explainError(const std::string& code) const;
    HelpSearchResult helpSearch(const std::string& query) const;
    std::optional<HelpGetResult> helpGet(const std::string& topicId) const;
    GrokAskResult askGrok(const GrokAskRequest& request, std::stop_token stop = {}) const;
    XSearchResult searchX(const XSearchRequest& request) const;
    GrokHealthStatus grokHealth(Timestamp now) const;
    GrokHealthSnapshot grokHealthResume() const;
    GrokCostReport grokCostReport(Timestamp now) const;
    GrokPreferences grokPreferences() const;
    GrokPreferences setGrokEconomyMode(bool on) const;
    GrokPreferences setXApiMode(XAPIMode mode) const;
    XAPICredentialStore::XAPICredentialMeta xApiCredentialMeta() const;
    // Seals the token as verified and turns the X API fallback on when it was disabled; the
    // vault's failure otherwise, with nothing else changed.
    std::optional<XAPICredentialFailure> saveVerifiedXApiToken(const std::string& token) const;
    // None when the candidate answered a test search and was saved. A candidate that fails is
    // reported and recorded as the last error only: the stored token stays as verified as it was.
    std::optional<ErrorEnvelope> verifyAndSaveXApiToken(const std::string& token,
                                                        const XAPISearchService& xApi) const;
    std::optional<ErrorEnvelope> verifyAndSaveXApiToken(const std::string& token) const;
    void forgetXApiCredentials() const;

    // ---- agent cards and audits --------------------------------------------------------------

    QuarryctlQuickstartResult quarryctlQuickstart(AgentWorkflowMode mode) const;
    QuarryctlContextPackResult quarryctlContextPack(AgentWorkflowMode mode) const;
    QuarryctlSelfResult quarryctlSelf(std::optional<AgentWorkflowMode> mode) const;
    MonitorAuditPreviewResult monitorAuditPreview(const std::string& monitorId) const;
    LeadPipelineAuditResult leadPipelineAudit(Timestamp now) const;
    // The safe fixes are applied to the monitor as re-read under the store's write lock, so a
    // change another process made meanwhile is kept; a failed write gives `persisted` false and
    // its storage error beside the result.
    struct MonitorFixSafeOutcome {
        MonitorFixSafeResult result;
        std::optional<ErrorEnvelope> error;
    };
    MonitorFixSafeOutcome monitorFixSafe(const std::string& monitorId,
                                         const std::vector<std::string>& issueCodes, bool dryRun,
                                         Timestamp now) const;

    // ---- lead, reply, voice and contact operations -----------------------------------------
    // Reserved for the lead inbox, digest, triage, reply, voice, identity, contact, lead and
    // account operations; they are defined in source files of their own.

    // ---- end of lead, reply, voice and contact operations ----------------------------------

private:
    std::shared_ptr<const Parts> parts_;
};

} // namespace quarry
