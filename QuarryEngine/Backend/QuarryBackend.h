#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "QuarryCore/Agent/AgentTokenStatsReport.h"
#include "QuarryCore/Contact/ContactHistoryResult.h"
#include "QuarryCore/Contracts/BackendToolDescriptor.h"
#include "QuarryCore/Contracts/BackendToolResult.h"
#include "QuarryCore/Contracts/ErrorExplainResult.h"
#include "QuarryCore/Digest/LeadDigestRequest.h"
#include "QuarryCore/Digest/LeadDigestResult.h"
#include "QuarryCore/Doctor/DoctorInput.h"
#include "QuarryCore/Doctor/DoctorResult.h"
#include "QuarryCore/Environment/QuarryEnvironment.h"
#include "QuarryCore/Error/Result.h"
#include "QuarryCore/Grok/GrokCostReport.h"
#include "QuarryCore/Grok/GrokHealthStatus.h"
#include "QuarryCore/Grok/GrokPreferences.h"
#include "QuarryCore/Grok/GrokSessionsJSON.h"
#include "QuarryCore/Grok/GrokWarmRequest.h"
#include "QuarryCore/Grok/GrokWarmResult.h"
#include "QuarryCore/Help/HelpGetResult.h"
#include "QuarryCore/Help/HelpSearchResult.h"
#include "QuarryCore/JSON/Timestamp.h"
#include "QuarryCore/Judge/JudgeBackendChange.h"
#include "QuarryCore/Judge/JudgeBackendStatus.h"
#include "QuarryCore/Judge/JudgeReplayReport.h"
#include "QuarryCore/Judge/JudgeTestResult.h"
#include "QuarryCore/Lead/LeadAccountGetResult.h"
#include "QuarryCore/Lead/LeadAccountListFilter.h"
#include "QuarryCore/Lead/LeadAccountListResult.h"
#include "QuarryCore/Lead/LeadAccountMutationResult.h"
#include "QuarryCore/Lead/LeadExportRequest.h"
#include "QuarryCore/Lead/LeadExportResult.h"
#include "QuarryCore/Lead/LeadGetResult.h"
#include "QuarryCore/Lead/LeadInboxFilter.h"
#include "QuarryCore/Lead/LeadInboxListResult.h"
#include "QuarryCore/Lead/LeadMutationResult.h"
#include "QuarryCore/Lead/LeadReplyRecordResult.h"
#include "QuarryCore/Lead/LeadTriageRequest.h"
#include "QuarryCore/Lead/LeadTriageResult.h"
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
#include "QuarryCore/Reply/ContactUndoResult.h"
#include "QuarryCore/Reply/ReplyCommitRequest.h"
#include "QuarryCore/Reply/ReplyCommitResult.h"
#include "QuarryCore/Reply/ReplyDraftGenerationRequest.h"
#include "QuarryCore/Reply/ReplyDraftGenerationResult.h"
#include "QuarryCore/Reply/ReplyDraftRequest.h"
#include "QuarryCore/Reply/ReplyDraftResult.h"
#include "QuarryCore/Run/CachedRun.h"
#include "QuarryCore/Run/HarvestStatsReport.h"
#include "QuarryCore/Run/JobSnapshot.h"
#include "QuarryCore/Run/MonitorRunListResult.h"
#include "QuarryCore/Run/MonitorRunRequest.h"
#include "QuarryCore/Run/MonitorRunResult.h"
#include "QuarryCore/Run/ReadCursor.h"
#include "QuarryCore/Run/RunActivityEvent.h"
#include "QuarryCore/Run/RunRequest.h"
#include "QuarryCore/Run/RunScheduleRequest.h"
#include "QuarryCore/Run/RunScheduleResult.h"
#include "QuarryCore/Run/SurfaceLivenessSummary.h"
#include "QuarryCore/Setup/ToolProbeRecord.h"
#include "QuarryCore/Status/AppStatusResult.h"
#include "QuarryCore/Status/AppVersionInfo.h"
#include "QuarryCore/Usage/UsageStatsReport.h"
#include "QuarryCore/Voice/VoiceBootstrapRequest.h"
#include "QuarryCore/Voice/VoiceBootstrapResult.h"
#include "QuarryCore/Voice/VoiceProfileResult.h"
#include "QuarryCore/Voice/VoiceUpdateRequest.h"
#include "QuarryCore/Workflow/AgentReadiness.h"
#include "QuarryCore/Workflow/AgentWorkflowMode.h"
#include "QuarryCore/Workflow/LeadPipelineAuditResult.h"
#include "QuarryCore/Workflow/MonitorAuditPreviewResult.h"
#include "QuarryCore/Workflow/MonitorFixSafeResult.h"
#include "QuarryCore/Workflow/MonitorStoreLoadState.h"
#include "QuarryCore/Workflow/QuarryctlContextPackResult.h"
#include "QuarryCore/Workflow/QuarryctlQuickstartResult.h"
#include "QuarryCore/Workflow/QuarryctlSelfResult.h"
#include "QuarryEngine/Backend/LeadInboxWindow.h"
#include "QuarryEngine/Grok/GrokCLIService.h"
#include "QuarryEngine/Grok/GrokLivenessProbeResult.h"
#include "QuarryEngine/Search/XAPICredentialStore.h"
#include "QuarryEngine/Search/XAPISearchService.h"
#include "QuarryEngine/Store/LeadStoreChanges.h"
#include "QuarryEngine/Store/LeadStoreImport.h"
#include "QuarryEngine/Store/MonitorFeedWindow.h"
#include "QuarryEngine/Voice/VoiceBootstrapper.h"
#include "QuarryEngine/Voice/VoiceStore.h"

namespace quarry {

class ContactStore;
class GrokHealth;
class HarvestCacheStore;
class HarvestPoolStore;
class LeadStore;
class RunCacheStore;
class RunScheduleStore;
class BackgroundRunWorker;
class ChatCompletionsJudge;
class JudgeWorkerService;
struct JudgeReplayOptions;
class VoiceStore;
class XAPICredentialStore;

// The services behind the facade, one per area.
class GrokService;
class LeadService;
class MonitorService;
class ReadinessService;
class ReplyService;

// What a backend is built from: the program's environment and the three required stores, given
// to the constructor so that none can be left out, then optional replacement functions that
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

    QuarryBackendConfiguration(QuarryEnvironment environment, std::shared_ptr<LeadStore> leadStore,
                               std::shared_ptr<VoiceStore> voiceStore,
                               std::shared_ptr<ContactStore> contactStore)
        : leadStore(std::move(leadStore)), voiceStore(std::move(voiceStore)),
          contactStore(std::move(contactStore)), environment(std::move(environment)) {}

    // Required: never null.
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
    std::shared_ptr<HarvestPoolStore> harvestPoolStore;

    // The X API token vault and the X API transport. Absent: the process's vault and the
    // client's own HTTP fetcher.
    std::shared_ptr<XAPICredentialStore> xApiCredentials;
    XAPISearchService::Fetcher xApiFetcher;

    // The current time of every operation that takes none. Absent: the environment's clock.
    std::function<Timestamp()> clock;

    // The variables the program started with, made once at its entry; a test's own.
    QuarryEnvironment environment;
};

// The one handle through which the front ends perform every product operation. A small value
// over one shared, immutable set of parts: copies share every store, cache, scheduler and warm
// Grok worker. Every operation blocks, may be called from any thread and reports failures inside
// its result. Each forwards to the service of its area (MonitorService.h and its siblings), so the
// parts stay out of the front ends' reach.
class QuarryBackend {
public:
    // The shared parts, built once by the constructor and never changed (QuarryBackendParts.h).
    struct Parts;

    // Never fails and never throws; reads the cache and schedule files and the judge and reply
    // settings of the environment once. The required stores must be given.
    explicit QuarryBackend(QuarryBackendConfiguration configuration);

    // The contract registry's backend tool descriptors, unchanged.
    static std::vector<BackendToolDescriptor> toolDescriptors();

    Timestamp now() const;
    const QuarryEnvironment& environment() const { return environment_; }

    // ---- monitor create, update, delete ----------------------------------------------------

    MonitorMutationResult monitorCreate(const MonitorCreateRequest& request, Timestamp now) const;
    // Absent when no monitor has the request's id.
    std::optional<MonitorMutationResult> monitorUpdate(const MonitorUpdateRequest& request,
                                                       Timestamp now) const;
    MonitorDeleteResult monitorDelete(const std::string& id) const;
    MonitorCreateManyResult monitorCreateMany(const MonitorCreateManyRequest& request,
                                              Timestamp now) const;

    // ---- monitor reads, post actions, runs and schedules -----------------------------------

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
    std::optional<MonitorTemplate> monitorTemplate(const std::string& id) const;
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
    // The monitor as stored now; none when no monitor has the id.
    std::optional<Monitor> monitorRecord(const std::string& id) const;
    // How many caught posts of every monitor the feed holds at `match`, hidden and seen ones
    // counted as the whole feed counts them.
    std::int64_t monitorFeedCount(MonitorFeedMatch match) const;
    // Whether a run holds the monitor's lock now, in any process; and whether a run of this
    // process holds it.
    bool monitorRunClaimHeld(const std::string& monitorId) const;
    bool monitorRunClaimHeldHere(const std::string& monitorId) const;
    MonitorMarkSeenResult monitorPostMarkSeen(const std::vector<std::string>& postIds) const;
    MonitorPostMutationResult monitorPostStar(const std::string& postId, Timestamp at) const;
    MonitorPostMutationResult monitorPostHide(const std::string& postId) const;
    MonitorPostMutationResult monitorPostUnhide(const std::string& postId) const;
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
    // The status from the Grok health and preference files alone, as if no monitor had run:
    // what a window shows before the lead store has been read.
    GrokHealthStatus grokHealthBeforeStore(Timestamp now) const;
    // Whether the lead store, as the file holds it now, can be read and written.
    bool storeHealthy() const;
    // Ends every warm Grok agent this backend's gateway started.
    void shutdownGrokWorkers() const;
    // At most one Grok call with the fixed model "grok-build", when due or forced.
    GrokLivenessProbeResult grokLivenessProbe(bool force, std::stop_token stop = {}) const;
    // Today's harvest figures; stale judge sessions are cleaned first.
    HarvestStatsReport harvestStats() const;
    UsageStatsReport usageStats(UsageTimeRange timeRange, Timestamp now) const;
    GrokHealthSnapshot grokHealthResume() const;
    // What this backend knows of Grok now: the day's calls, the circuit and the quota block.
    GrokHealthSnapshot grokHealthSnapshot() const;
    // The Grok health record of this backend's support folder, shared by its copies; for the
    // notices that mark when they were last given.
    std::shared_ptr<GrokHealth> grokHealthRecord() const;
    GrokCostReport grokCostReport(Timestamp now) const;
    GrokPreferences grokPreferences() const;
    // The preferences as saved, or SETTINGS_WRITE_FAILED when the file could not be written.
    Result<GrokPreferences> setGrokEconomyMode(bool on) const;
    Result<GrokPreferences> setXApiMode(XAPIMode mode) const;
    XAPICredentialStore::XAPICredentialMeta xApiCredentialMeta() const;
    bool xApiHasToken() const;
    bool xApiHasVerifiedToken() const;
    // Seals the token as verified and turns the X API fallback on when it was disabled; the
    // vault's failure otherwise, with nothing else changed.
    Result<void, XAPICredentialFailure> saveVerifiedXApiToken(const std::string& token) const;
    // None when the candidate answered a test search and was saved. A candidate that fails is
    // reported and recorded as the last error only: the stored token stays as verified as it was.
    Result<void> verifyAndSaveXApiToken(const std::string& token,
                                        const XAPISearchService& xApi) const;
    Result<void> verifyAndSaveXApiToken(const std::string& token) const;
    Result<void> forgetXApiCredentials() const;

    // ---- relevance judge backends -----------------------------------------------------------

    // The judge a run would use now, with the settings that apply to it; never the key.
    JudgeBackendStatus judgeBackendStatus() const;
    // Whether the vault holds the OpenAI-compatible judge's key; never the key.
    bool judgeApiKeyStored() const;
    // Saves the choice; the given settings replace the saved ones, the others stay. An openai
    // choice without a base URL or model, a base URL that is neither https nor loopback http, or
    // a batch size or deadline out of range is refused (CLI_USAGE_ERROR) and nothing is saved.
    Result<JudgeBackendStatus> setJudgeBackend(const JudgeBackendChange& change) const;
    // Judges three built-in example posts through the judge a run would use now.
    JudgeTestResult judgeTest(std::stop_token stop = {}) const;
    // Stores the chat-completions API key sealed in the vault. When a base URL is configured,
    // the key is first shown to its models list, and a key it refuses is not stored.
    Result<void> saveJudgeAPIKey(const std::string& key) const;
    Result<void> forgetJudgeAPIKey() const;
    // The OpenAI-compatible judge of the saved settings, `model` in place of the saved model when
    // given; the settings' error when they make no judge.
    Result<ChatCompletionsJudge>
    judgeChatCompletions(const std::optional<std::string>& model) const;
    // Replays a saved run's judging through this backend's Grok gateway, the judge service when
    // given, and the chat-completions judge when given.
    JudgeReplayReport judgeReplay(std::optional<JudgeWorkerService> judgeWorker,
                                  std::optional<ChatCompletionsJudge> chat,
                                  const JudgeReplayOptions& options) const;
    // Whether the judge a run uses now can judge; `full` makes one real judging call.
    JudgeReadiness judgeReadiness(bool full, const ToolProbeRecord& grokProbe) const;

    // ---- refresh jobs, prefetch schedules and Grok sessions ---------------------------------

    JobSnapshot startRun(const RunRequest& request, bool supersedeExisting,
                         std::optional<double> timeoutSeconds) const;
    // `idOrSurface` is "home", "search:" and a query, or else a job id taken verbatim.
    std::optional<JobSnapshot> getRun(const std::string& idOrSurface, std::int64_t since) const;
    std::optional<JobSnapshot> cancelRun(const std::string& idOrSurface) const;
    std::optional<CachedRun> runResult(const SurfaceKey& surface) const;
    std::optional<ReadCursor> readCursor(const SurfaceKey& surface) const;
    std::optional<ReadCursor> markRunRead(const SurfaceKey& surface, Timestamp at) const;
    SurfaceLivenessSummary runLiveness(const std::vector<SurfaceKey>& surfaces) const;
    RunScheduleResult scheduleRun(const RunScheduleRequest& request, Timestamp now) const;
    RunScheduleResult listRunSchedules() const;
    RunScheduleResult fireDueSchedules(Timestamp now) const;
    // Whether the cached run's definition differs from the one its surface has now.
    bool isCachedRunDefinitionChanged(const CachedRun& cachedRun) const;
    GrokWarmResult warmGrok(const GrokWarmRequest& request) const;
    GrokSessionsJSON grokSessions(const std::optional<std::string>& contextId) const;
    GrokSessionsJSON forgetGrokSession(const std::string& contextId,
                                       const std::optional<std::string>& model,
                                       const std::optional<std::string>& workingDir) const;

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
    // The lead inbox, digest, triage, lead and account operations are LeadService's; the reply,
    // voice, identity and contact ones ReplyService's.

    // The inbox page of `filter` with the choices and counters of the whole inbox. Read-only;
    // never fails.
    LeadInboxListResult leadInbox(const LeadInboxFilter& filter, Timestamp now) const;
    // The same page for a list that shows a page at a time, and with `countListed` how many
    // leads `filter` lists in all. A store that holds no copy of its records reads only the
    // page's rows (and, to count, each listed row in turn, keeping none). Read-only; never fails.
    LeadInboxWindow leadInboxWindow(const LeadInboxFilter& filter, Timestamp now,
                                    bool countListed) const;
    // The rows of `ids` as leadInbox makes them, in the order asked; ids the store lacks are
    // left out. A store that holds no copy of its records reads only their rows.
    std::vector<LeadInboxRow> leadInboxRows(const std::vector<std::string>& ids,
                                            Timestamp now) const;
    // The same page as CSV text.
    LeadExportResult leadExport(const LeadExportRequest& request, Timestamp now) const;
    // The CSV `leadExport` makes, handed to `write` a piece at a time as the rows are read, so
    // that no more than a piece is held: the lead count, or absent once `write` returns false.
    // When the rows cannot be read one by one after some were written, `startOver` is called to
    // drop what was written (false from it ends the export as `write` does) and the whole text
    // follows from the store read whole.
    std::optional<std::int64_t> leadExportTo(const LeadExportRequest& request, Timestamp now,
                                             const std::function<bool(std::string_view)>& write,
                                             const std::function<bool()>& startOver) const;
    // One tag in its stored form; none when absent or when it normalises to nothing.
    static std::optional<std::string> normalizedTag(const std::optional<std::string>& tag);
    static bool matches(const LeadInboxRow& row, const LeadInboxFilter& filter, bool ignoreState,
                        Timestamp now);
    static std::int64_t offsetCursor(const std::optional<std::string>& cursor);
    static std::string leadCSV(const std::vector<LeadInboxRow>& rows);

    // Strong, unhidden catches per monitor of the chosen delivery modes.
    LeadDigestResult leadDigest(const LeadDigestRequest& request, Timestamp now) const;
    // The text of `leadDigest`'s answer handed to `write` a piece at a time (the pieces joined
    // are its JSON text in `layout`), its lines read from the database in one pass and kept
    // aside in a temporary file rather than held; without `write`, the lines are only counted.
    // Its counts; absent when `write` stopped it or the lines kept aside could not be read back
    // (the pieces given are then no answer). A compact text that has no JSON form is not
    // written (the counts say so); the shared one is then "{}".
    std::optional<LeadDigestCounts>
    leadDigestTo(const LeadDigestRequest& request, Timestamp now,
                 const std::function<bool(std::string_view)>* write,
                 LeadDigestLayout layout = LeadDigestLayout::pretty) const;
    // Gathers every catch, the leads, the voice and the contact times for the triage ranking.
    LeadTriageResult leadTriage(const LeadTriageRequest& request, Timestamp now) const;

    // The identity as saved, or the storage error.
    Result<IdentityResult> identitySet(const std::string& handle) const;
    // A model that is not a plain id is refused with nothing saved, the identity included.
    VoiceBootstrapResult voiceBootstrap(const VoiceBootstrapRequest& request, Timestamp now) const;
    // Always a new bootstrapper over this backend's Grok gateway; `onEvent` sees every event of
    // the streamed turn on the calling thread, and returning false stops it.
    VoiceBootstrapResult
    voiceBootstrapStreaming(const VoiceBootstrapRequest& request, Timestamp now,
                            const VoiceBootstrapper::EventCallback& onEvent) const;
    VoiceProfileResult voiceGet() const;
    // No result and no write before any profile was learnt; the storage error when the edit
    // could not be saved.
    VoiceStoreProfileWrite voiceUpdate(const VoiceUpdateRequest& request, Timestamp now) const;
    Result<IdentityResult> voiceSetIdentity(std::string_view handle) const;
    // A model that is not a plain id is refused before anything is read or asked.
    ReplyDraftResult replyDraft(const ReplyDraftRequest& request) const;
    // The address to open on X for the caught post; none when no post has the id.
    std::optional<std::string> replyOpenURL(const std::string& postId, OutreachMove move) const;
    // A model that is not a plain id warms nothing.
    void prewarmReply(const std::string& model) const;
    // Stars the post, then records the contact; the star stays when the contact cannot be saved.
    ReplyCommitResult replyCommit(const ReplyCommitRequest& request, Timestamp now) const;
    ContactHistoryResult contactHistory(const std::string& accountId) const;
    // Retracts a confirmed contact; an unknown or already retracted one is not found.
    ContactUndoResult contactUndo(const std::string& id, Timestamp now) const;
    // "contact-<account>-<post>-<uuid>", each key percent-encoded; new for every call.
    static std::string contactId(const std::string& accountId, const std::string& postId);

    // Absent when no lead or account has the id.
    std::optional<LeadGetResult> leadGet(const std::string& id, Timestamp now) const;
    std::optional<LeadAccountGetResult> leadAccountGet(const std::string& idOrHandle,
                                                       Timestamp now) const;
    LeadAccountListResult leadAccountList(const LeadAccountListFilter& filter, Timestamp now) const;

    // Bulk changes apply target by target and stop at the first failed save, keeping what
    // changed before it.
    LeadMutationResult leadArchive(const std::optional<std::vector<std::string>>& ids,
                                   const std::optional<LeadInboxFilter>& filter,
                                   const std::optional<std::string>& note, Timestamp at) const;
    LeadMutationResult leadUnarchive(const std::vector<std::string>& ids, Timestamp at) const;
    LeadMutationResult leadTagsSet(const std::optional<std::vector<std::string>>& ids,
                                   const std::optional<LeadInboxFilter>& filter,
                                   const std::vector<std::string>& tags, Timestamp at) const;
    LeadAccountMutationResult leadAccountTagsSet(const std::string& idOrHandle,
                                                 const std::vector<std::string>& tags) const;
    LeadAccountMutationResult leadAccountNote(const std::string& idOrHandle,
                                              const std::optional<std::string>& note) const;
    LeadReplyRecordResult leadReplyRecord(const std::string& leadId,
                                          const std::optional<std::string>& note,
                                          Timestamp at) const;
    // The lead ids a bulk change touches: the ids as given (normalised), else every lead the
    // filter matches, with no page bound.
    static std::vector<std::string>
    resolveTargetIds(const std::optional<std::vector<std::string>>& ids,
                     const std::optional<LeadInboxFilter>& filter, const QuarryBackend& backend,
                     bool activeOnlyForFilter, Timestamp now);
    static std::vector<LeadAccount> affectedAccounts(const std::vector<HarvestedLead>& leads,
                                                     LeadStore& store);

    // What reading the product through its agent tools costs, measured on throw-away stores.
    AgentTokenStatsReport agentTokenStats(Timestamp now) const;

    // ---- end of lead, reply, voice and contact operations ----------------------------------

private:
    // Tests read how the parts were wired (which file each store opened); no front end may.
    friend struct QuarryBackendInspection;
    QuarryEnvironment environment_;
    // Each area's service, made for one call over this backend's parts.
    MonitorService monitorService() const;
    LeadService leadService() const;
    ReplyService replyService() const;
    ReadinessService readinessService() const;
    GrokService grokService() const;

    std::shared_ptr<const Parts> parts_;
};

} // namespace quarry
