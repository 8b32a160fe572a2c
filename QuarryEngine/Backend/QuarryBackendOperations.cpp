/*
 * Carries the backend's flat list of operations. A call typically builds the service of its area
 * over this backend and its shared parts, passes its arguments on and returns the service's answer
 * unchanged. The exceptions are the clock, the tool descriptors and the store's export, import and
 * file list, which are answered here from the parts or the registry, and a few static helpers that
 * need no service object. Services are made per call and dropped afterwards, so state that must
 * last between calls belongs in the parts.
 */
#include "QuarryEngine/Backend/QuarryBackend.h"

#include <utility>

#include "QuarryCore/Contracts/ContractRegistry.h"
#include "QuarryEngine/Backend/QuarryBackendParts.h"

#include "QuarryEngine/Backend/GrokService.h"
#include "QuarryEngine/Backend/LeadService.h"
#include "QuarryEngine/Backend/MonitorService.h"
#include "QuarryEngine/Backend/ReadinessService.h"
#include "QuarryEngine/Backend/ReplyService.h"
#include "QuarryEngine/Store/LeadStore.h"

namespace quarry {

std::vector<BackendToolDescriptor> QuarryBackend::toolDescriptors() {
    return ContractRegistry::backendToolDescriptors();
}

// Read through the configured clock, so a replaced clock governs code that asks the backend for
// the time. Calls below that take a Timestamp use the caller's instead.
Timestamp QuarryBackend::now() const {
    return parts_->clock();
}

// Builds a new service for each call. It refers to this backend and its parts, so it must not be
// kept beyond the backend; the forwarding calls below use it as a temporary that lives until their
// return statement is done.
MonitorService QuarryBackend::monitorService() const {
    return MonitorService(*this, *parts_);
}

LeadService QuarryBackend::leadService() const {
    return LeadService(*this, *parts_);
}

ReplyService QuarryBackend::replyService() const {
    return ReplyService(*this, *parts_);
}

ReadinessService QuarryBackend::readinessService() const {
    return ReadinessService(*this, *parts_);
}

GrokService QuarryBackend::grokService() const {
    return GrokService(*this, *parts_);
}

// The time is the caller's argument, not a clock reading made here, so a caller can give several
// writes one instant and a test can pin it.
MonitorMutationResult QuarryBackend::monitorCreate(const MonitorCreateRequest& request,
                                                   Timestamp now) const {
    return monitorService().monitorCreate(request, now);
}

// Unlike create, the answer may be empty, and the empty optional is passed on as it is. A caller
// has to test it before reading a result.
std::optional<MonitorMutationResult>
QuarryBackend::monitorUpdate(const MonitorUpdateRequest& request, Timestamp now) const {
    return monitorService().monitorUpdate(request, now);
}

MonitorDeleteResult QuarryBackend::monitorDelete(const std::string& id) const {
    return monitorService().monitorDelete(id);
}

MonitorCreateManyResult QuarryBackend::monitorCreateMany(const MonitorCreateManyRequest& request,
                                                         Timestamp now) const {
    return monitorService().monitorCreateMany(request, now);
}

MonitorFeedResult QuarryBackend::monitorFeed(const MonitorFeedRequest& request) const {
    return monitorService().monitorFeed(request);
}

std::vector<std::string> QuarryBackend::monitorFeedIds(const MonitorFeedRequest& request) const {
    return monitorService().monitorFeedIds(request);
}

std::vector<MonitorFeedItem>
QuarryBackend::monitorFeedItems(const std::vector<std::string>& ids) const {
    return monitorService().monitorFeedItems(ids);
}

MonitorFeedWindow QuarryBackend::monitorFeedWindow(const MonitorFeedRequest& request,
                                                   const std::optional<CaughtPost>& after,
                                                   std::int64_t limit,
                                                   const std::optional<std::string>& text) const {
    return monitorService().monitorFeedWindow(request, after, limit, text);
}

std::int64_t QuarryBackend::monitorFeedSearchCount(const MonitorFeedRequest& request,
                                                   const std::string& text) const {
    return monitorService().monitorFeedSearchCount(request, text);
}

MonitorTemplateListResult QuarryBackend::monitorTemplateList() const {
    return monitorService().monitorTemplateList();
}

std::optional<MonitorTemplate> QuarryBackend::monitorTemplate(const std::string& id) const {
    return monitorService().monitorTemplate(id);
}

MonitorListResult QuarryBackend::monitorList() const {
    return monitorService().monitorList();
}

MonitorGetResult QuarryBackend::monitorGet(const std::string& id) const {
    return monitorService().monitorGet(id);
}

MonitorGetSummaryListResult QuarryBackend::monitorGetSummaryList() const {
    return monitorService().monitorGetSummaryList();
}

MonitorUnseenCountsResult QuarryBackend::monitorUnseenCounts() const {
    return monitorService().monitorUnseenCounts();
}

MonitorStoreLoadState QuarryBackend::monitorStoreLoadState() const {
    return monitorService().monitorStoreLoadState();
}

std::optional<ErrorEnvelope> QuarryBackend::leadStoreReadFailure() const {
    return monitorService().leadStoreReadFailure();
}

std::int64_t QuarryBackend::storeRevision() const {
    return monitorService().storeRevision();
}

// Takes a revision such as one storeRevision() returned earlier. The optional can be empty, so a
// caller needs a way to go on without a change list, for instance by reading afresh.
std::optional<LeadStoreChanges> QuarryBackend::storeChangesSince(std::int64_t revision) const {
    return monitorService().storeChangesSince(revision);
}

// Goes to the store directly, past the services. The writer gets its text as a string_view, which
// borrows the characters, so a writer that keeps a piece must copy it.
Result<void>
QuarryBackend::storeExportTo(const std::function<bool(std::string_view)>& write) const {
    return parts_->leadStore->exportJSON(write);
}

// The same store call that MonitorService::storeImport makes. A change to how imports work belongs
// in the store, so that both ways in keep in step.
Result<LeadStoreImport> QuarryBackend::storeImport(const std::filesystem::path& file) const {
    return parts_->leadStore->importJSON(file);
}

// Lists paths without checking that the files exist, so a named file may be absent at that moment.
// The two suffixes are those SQLite gives the write-ahead log and shared-memory files beside a
// database: leads.db gives leads.db-wal and leads.db-shm.
std::vector<std::filesystem::path> QuarryBackend::storeFiles() const {
    const LeadStore& store = *parts_->leadStore;
    const std::filesystem::path& database = store.filePath();
    // The suffix is joined to the full path as a string, because operator/ would add a path
    // component and replace_extension would swap the ending instead of adding to it.
    return {database, database.string() + "-wal", database.string() + "-shm", store.fileLockPath(),
            store.exchangeFilePath()};
}

MonitorRunListResult
QuarryBackend::monitorRunList(const std::optional<std::string>& monitorId) const {
    return monitorService().monitorRunList(monitorId);
}

MonitorRunListResult
QuarryBackend::monitorRunListAsStored(const std::optional<std::string>& monitorId) const {
    return monitorService().monitorRunListAsStored(monitorId);
}

std::optional<Monitor> QuarryBackend::monitorRecord(const std::string& id) const {
    return monitorService().monitorRecord(id);
}

std::int64_t QuarryBackend::monitorFeedCount(MonitorFeedMatch match) const {
    return monitorService().monitorFeedCount(match);
}

bool QuarryBackend::monitorRunClaimHeld(const std::string& monitorId) const {
    return monitorService().monitorRunClaimHeld(monitorId);
}

bool QuarryBackend::monitorRunClaimHeldHere(const std::string& monitorId) const {
    return monitorService().monitorRunClaimHeldHere(monitorId);
}

// Ends in the store's markSeen. A failure comes back inside the answer, as an error beside an
// empty first field, so check the error before reading the rest.
MonitorMarkSeenResult
QuarryBackend::monitorPostMarkSeen(const std::vector<std::string>& postIds) const {
    return monitorService().monitorPostMarkSeen(postIds);
}

MonitorPostMutationResult QuarryBackend::monitorPostStar(const std::string& postId,
                                                         Timestamp at) const {
    return monitorService().monitorPostStar(postId, at);
}

// Hide and unhide end in one store call, setHidden, with true or false, and a post the store lacks
// is answered as a not-found error in both.
MonitorPostMutationResult QuarryBackend::monitorPostHide(const std::string& postId) const {
    return monitorService().monitorPostHide(postId);
}

MonitorPostMutationResult QuarryBackend::monitorPostUnhide(const std::string& postId) const {
    return monitorService().monitorPostUnhide(postId);
}

// Activity comes before the stop token here, while monitorSchedule below takes them the other way
// round. The token is received by value, so moving it on just spares a second copy; the caller's
// stop source can still request a stop.
MonitorRunResult
QuarryBackend::monitorRun(const MonitorRunRequest& request,
                          const std::function<void(const RunActivityEvent&)>& activity,
                          std::stop_token stop) const {
    return monitorService().monitorRun(request, activity, std::move(stop));
}

// The service passes the lead store, the support folder and its current time to RunLockFile, which
// does the settling.
void QuarryBackend::settleInterruptedRuns() const {
    monitorService().settleInterruptedRuns();
}

MonitorScheduleResult
QuarryBackend::monitorSchedule(const MonitorScheduleRequest& request, Timestamp now,
                               std::stop_token stop,
                               const std::function<void(const RunActivityEvent&)>& activity) const {
    return monitorService().monitorSchedule(request, now, std::move(stop), activity);
}

MonitorLaunchAgentResult
QuarryBackend::monitorLaunchd(const MonitorLaunchAgentRequest& request) const {
    return monitorService().monitorLaunchd(request);
}

MonitorValidateResult
QuarryBackend::monitorValidateCreate(const MonitorCreateRequest& request) const {
    return monitorService().monitorValidateCreate(request);
}

MonitorValidateResult
QuarryBackend::monitorValidateDraft(const MonitorDraftRequest& request) const {
    return monitorService().monitorValidateDraft(request);
}

MonitorOperatorSuggestResult
QuarryBackend::monitorOperatorsSuggest(const MonitorOperatorSuggestRequest& request) const {
    return monitorService().monitorOperatorsSuggest(request);
}

MonitorDraftResult QuarryBackend::monitorDraft(const MonitorDraftRequest& request) const {
    return monitorService().monitorDraft(request);
}

BackendToolResult
QuarryBackend::hello(const std::optional<AgentReadinessInput>& readinessInput) const {
    return readinessService().hello(readinessInput);
}

// The record returned here can be given to judgeReadiness below, which asks for a Grok probe as an
// argument, so a caller can use one probe for both.
ToolProbeRecord QuarryBackend::detectGrok(bool full, const std::string& model) const {
    return readinessService().detectGrok(full, model);
}

DoctorResult QuarryBackend::doctor(bool full, bool autoFix, const std::string& model,
                                   const AppVersionInfo& versionInfo) const {
    return readinessService().doctor(full, autoFix, model, versionInfo);
}

AppStatusResult QuarryBackend::appStatus(const AppVersionInfo& versionInfo) const {
    return readinessService().appStatus(versionInfo);
}

// The optional return lets the answer be empty, as with helpGet below; helpSearch by contrast
// returns a plain result.
std::optional<ErrorExplainResult> QuarryBackend::explainError(const std::string& code) const {
    return readinessService().explainError(code);
}

HelpSearchResult QuarryBackend::helpSearch(const std::string& query) const {
    return readinessService().helpSearch(query);
}

std::optional<HelpGetResult> QuarryBackend::helpGet(const std::string& topicId) const {
    return readinessService().helpGet(topicId);
}

// The stop token is moved along since this function has no more use for it. searchX below takes
// none, so a search made that way runs without a stop signal from the caller.
GrokAskResult QuarryBackend::askGrok(const GrokAskRequest& request, std::stop_token stop) const {
    return grokService().askGrok(request, std::move(stop));
}

XSearchResult QuarryBackend::searchX(const XSearchRequest& request) const {
    return grokService().searchX(request);
}

GrokHealthStatus QuarryBackend::grokHealth(Timestamp now) const {
    return grokService().grokHealth(now);
}

GrokHealthStatus QuarryBackend::grokHealthBeforeStore(Timestamp now) const {
    return grokService().grokHealthBeforeStore(now);
}

// Sits among the Grok calls but is answered by the readiness service, as are harvestStats and
// usageStats.
bool QuarryBackend::storeHealthy() const {
    return readinessService().storeHealthy();
}

// Warm workers are shared by copies of this backend, so shutting them down through one copy
// affects the others too.
void QuarryBackend::shutdownGrokWorkers() const {
    grokService().shutdownGrokWorkers();
}

GrokLivenessProbeResult QuarryBackend::grokLivenessProbe(bool force, std::stop_token stop) const {
    return grokService().grokLivenessProbe(force, std::move(stop));
}

HarvestStatsReport QuarryBackend::harvestStats() const {
    return readinessService().harvestStats();
}

UsageStatsReport QuarryBackend::usageStats(UsageTimeRange timeRange, Timestamp now) const {
    return readinessService().usageStats(timeRange, now);
}

GrokHealthSnapshot QuarryBackend::grokHealthResume() const {
    return grokService().grokHealthResume();
}

GrokHealthSnapshot QuarryBackend::grokHealthSnapshot() const {
    return grokService().grokHealthSnapshot();
}

// Returns a shared pointer, so the record stays alive while the caller holds it, even past the
// backend. The two calls above return snapshots by value instead.
std::shared_ptr<GrokHealth> QuarryBackend::grokHealthRecord() const {
    return grokService().grokHealthRecord();
}

GrokCostReport QuarryBackend::grokCostReport(Timestamp now) const {
    return grokService().grokCostReport(now);
}

GrokPreferences QuarryBackend::grokPreferences() const {
    return grokService().grokPreferences();
}

// The two setters can fail and so return the preferences inside a Result, where the getter above
// returns them bare. The economy mode is loaded from the preferences file when runs and composers
// ask for it, so a mode saved there needs no rebuild of the backend.
Result<GrokPreferences> QuarryBackend::setGrokEconomyMode(bool on) const {
    return grokService().setGrokEconomyMode(on);
}

Result<GrokPreferences> QuarryBackend::setXApiMode(XAPIMode mode) const {
    return grokService().setXApiMode(mode);
}

XAPICredentialStore::XAPICredentialMeta QuarryBackend::xApiCredentialMeta() const {
    return grokService().xApiCredentialMeta();
}

bool QuarryBackend::xApiHasToken() const {
    return grokService().xApiHasToken();
}

bool QuarryBackend::xApiHasVerifiedToken() const {
    return grokService().xApiHasVerifiedToken();
}

// Fails with its own error type, XAPICredentialFailure, and not with the default one of the two
// calls below, so a caller handling the three together must treat this error separately.
Result<void, XAPICredentialFailure>
QuarryBackend::saveVerifiedXApiToken(const std::string& token) const {
    return grokService().saveVerifiedXApiToken(token);
}

// This overload takes the X API service from the caller, which lets a test or front end choose how
// the token is checked; it is borrowed by reference for the length of the call. The overload below
// leaves that choice to the Grok service.
Result<void> QuarryBackend::verifyAndSaveXApiToken(const std::string& token,
                                                   const XAPISearchService& xApi) const {
    return grokService().verifyAndSaveXApiToken(token, xApi);
}

Result<void> QuarryBackend::verifyAndSaveXApiToken(const std::string& token) const {
    return grokService().verifyAndSaveXApiToken(token);
}

Result<void> QuarryBackend::forgetXApiCredentials() const {
    return grokService().forgetXApiCredentials();
}

JudgeBackendStatus QuarryBackend::judgeBackendStatus() const {
    return grokService().judgeBackendStatus();
}

bool QuarryBackend::judgeApiKeyStored() const {
    return grokService().judgeApiKeyStored();
}

// The built-in judge reads its settings as a run begins its judging, so a change applies to the
// next such run without a rebuild of the backend.
Result<JudgeBackendStatus> QuarryBackend::setJudgeBackend(const JudgeBackendChange& change) const {
    return grokService().setJudgeBackend(change);
}

JudgeTestResult QuarryBackend::judgeTest(std::stop_token stop) const {
    return grokService().judgeTest(std::move(stop));
}

// The key goes down by reference and nothing is kept here. build() gives the judge a function that
// loads the key from the vault when asked, not a copy made at start.
Result<void> QuarryBackend::saveJudgeAPIKey(const std::string& key) const {
    return grokService().saveJudgeAPIKey(key);
}

Result<void> QuarryBackend::forgetJudgeAPIKey() const {
    return grokService().forgetJudgeAPIKey();
}

// The Result may hold an error instead of a judge, so test it first. A judge taken from it can be
// given to judgeReplay as its chat argument.
Result<ChatCompletionsJudge>
QuarryBackend::judgeChatCompletions(const std::optional<std::string>& model) const {
    return grokService().judgeChatCompletions(model);
}

// Both judges are optional and taken by value: a caller that passes copies keeps its own, and the
// moves here hand the local ones to the service. The options stay borrowed.
JudgeReplayReport QuarryBackend::judgeReplay(std::optional<JudgeWorkerService> judgeWorker,
                                             std::optional<ChatCompletionsJudge> chat,
                                             const JudgeReplayOptions& options) const {
    return grokService().judgeReplay(std::move(judgeWorker), std::move(chat), options);
}

JudgeReadiness QuarryBackend::judgeReadiness(bool full, const ToolProbeRecord& grokProbe) const {
    return readinessService().judgeReadiness(full, grokProbe);
}

// An absent timeout is passed as nullopt and not turned into a number here, so the choice of a
// default stays below the facade.
JobSnapshot QuarryBackend::startRun(const RunRequest& request, bool supersedeExisting,
                                    std::optional<double> timeoutSeconds) const {
    return monitorService().startRun(request, supersedeExisting, timeoutSeconds);
}

// One string serves for a job id or a surface, here and in cancelRun, and the answer may be an
// empty optional. The calls that follow name a surface by its SurfaceKey instead.
std::optional<JobSnapshot> QuarryBackend::getRun(const std::string& idOrSurface,
                                                 std::int64_t since) const {
    return monitorService().getRun(idOrSurface, since);
}

std::optional<JobSnapshot> QuarryBackend::cancelRun(const std::string& idOrSurface) const {
    return monitorService().cancelRun(idOrSurface);
}

std::optional<CachedRun> QuarryBackend::runResult(const SurfaceKey& surface) const {
    return monitorService().runResult(surface);
}

std::optional<ReadCursor> QuarryBackend::readCursor(const SurfaceKey& surface) const {
    return monitorService().readCursor(surface);
}

std::optional<ReadCursor> QuarryBackend::markRunRead(const SurfaceKey& surface,
                                                     Timestamp at) const {
    return monitorService().markRunRead(surface, at);
}

SurfaceLivenessSummary QuarryBackend::runLiveness(const std::vector<SurfaceKey>& surfaces) const {
    return monitorService().runLiveness(surfaces);
}

RunScheduleResult QuarryBackend::scheduleRun(const RunScheduleRequest& request,
                                             Timestamp now) const {
    return monitorService().scheduleRun(request, now);
}

RunScheduleResult QuarryBackend::listRunSchedules() const {
    return monitorService().listRunSchedules();
}

RunScheduleResult QuarryBackend::fireDueSchedules(Timestamp now) const {
    return monitorService().fireDueSchedules(now);
}

bool QuarryBackend::isCachedRunDefinitionChanged(const CachedRun& cachedRun) const {
    return monitorService().isCachedRunDefinitionChanged(cachedRun);
}

GrokWarmResult QuarryBackend::warmGrok(const GrokWarmRequest& request) const {
    return grokService().warmGrok(request);
}

GrokSessionsJSON QuarryBackend::grokSessions(const std::optional<std::string>& contextId) const {
    return grokService().grokSessions(contextId);
}

// The context is required here but optional in grokSessions above. The model and folder may be
// left out and are then passed on as nullopt.
GrokSessionsJSON
QuarryBackend::forgetGrokSession(const std::string& contextId,
                                 const std::optional<std::string>& model,
                                 const std::optional<std::string>& workingDir) const {
    return grokService().forgetGrokSession(contextId, model, workingDir);
}

QuarryctlQuickstartResult QuarryBackend::quarryctlQuickstart(AgentWorkflowMode mode) const {
    return readinessService().quarryctlQuickstart(mode);
}

QuarryctlContextPackResult QuarryBackend::quarryctlContextPack(AgentWorkflowMode mode) const {
    return readinessService().quarryctlContextPack(mode);
}

QuarryctlSelfResult QuarryBackend::quarryctlSelf(std::optional<AgentWorkflowMode> mode) const {
    return readinessService().quarryctlSelf(mode);
}

MonitorAuditPreviewResult QuarryBackend::monitorAuditPreview(const std::string& monitorId) const {
    return readinessService().monitorAuditPreview(monitorId);
}

LeadPipelineAuditResult QuarryBackend::leadPipelineAudit(Timestamp now) const {
    return readinessService().leadPipelineAudit(now);
}

QuarryBackend::MonitorFixSafeOutcome
QuarryBackend::monitorFixSafe(const std::string& monitorId,
                              const std::vector<std::string>& issueCodes, bool dryRun,
                              Timestamp now) const {
    return readinessService().monitorFixSafe(monitorId, issueCodes, dryRun, now);
}

LeadInboxListResult QuarryBackend::leadInbox(const LeadInboxFilter& filter, Timestamp now) const {
    return leadService().leadInbox(filter, now);
}

LeadInboxWindow QuarryBackend::leadInboxWindow(const LeadInboxFilter& filter, Timestamp now,
                                               bool countListed) const {
    return leadService().leadInboxWindow(filter, now, countListed);
}

// The time is needed even for rows fetched by id, because a row carries a freshness mark and a
// reply summary that are worked out against it.
std::vector<LeadInboxRow> QuarryBackend::leadInboxRows(const std::vector<std::string>& ids,
                                                       Timestamp now) const {
    return leadService().leadInboxRows(ids, now);
}

LeadExportResult QuarryBackend::leadExport(const LeadExportRequest& request, Timestamp now) const {
    return leadService().leadExport(request, now);
}

// In contrast to leadExport, which returns its text whole, the output goes out through the write
// callback and the return value is just an optional number. Both callbacks are borrowed for the
// call, so what they capture must last that long.
std::optional<std::int64_t>
QuarryBackend::leadExportTo(const LeadExportRequest& request, Timestamp now,
                            const std::function<bool(std::string_view)>& write,
                            const std::function<bool()>& startOver) const {
    return leadService().leadExportTo(request, now, write, startOver);
}

// This and the next three helpers are static and make no service object: they work from their
// arguments alone, and matches is given its time by the caller.
std::optional<std::string> QuarryBackend::normalizedTag(const std::optional<std::string>& tag) {
    return LeadService::normalizedTag(tag);
}

bool QuarryBackend::matches(const LeadInboxRow& row, const LeadInboxFilter& filter,
                            bool ignoreState, Timestamp now) {
    return LeadService::matches(row, filter, ignoreState, now);
}

std::int64_t QuarryBackend::offsetCursor(const std::optional<std::string>& cursor) {
    return LeadService::offsetCursor(cursor);
}

std::string QuarryBackend::leadCSV(const std::vector<LeadInboxRow>& rows) {
    return LeadService::leadCSV(rows);
}

LeadDigestResult QuarryBackend::leadDigest(const LeadDigestRequest& request, Timestamp now) const {
    return leadService().leadDigest(request, now);
}

// The writer is a pointer, not a reference as in leadExportTo, so the signature allows a null one.
// The facade hands the pointer on as it is and does not call it.
std::optional<LeadDigestCounts>
QuarryBackend::leadDigestTo(const LeadDigestRequest& request, Timestamp now,
                            const std::function<bool(std::string_view)>* write,
                            LeadDigestLayout layout) const {
    return leadService().leadDigestTo(request, now, write, layout);
}

LeadTriageResult QuarryBackend::leadTriage(const LeadTriageRequest& request, Timestamp now) const {
    return leadService().leadTriage(request, now);
}

Result<IdentityResult> QuarryBackend::identitySet(const std::string& handle) const {
    return replyService().identitySet(handle);
}

VoiceBootstrapResult QuarryBackend::voiceBootstrap(const VoiceBootstrapRequest& request,
                                                   Timestamp now) const {
    return replyService().voiceBootstrap(request, now);
}

VoiceBootstrapResult
QuarryBackend::voiceBootstrapStreaming(const VoiceBootstrapRequest& request, Timestamp now,
                                       const VoiceBootstrapper::EventCallback& onEvent) const {
    return replyService().voiceBootstrapStreaming(request, now, onEvent);
}

VoiceProfileResult QuarryBackend::voiceGet() const {
    return replyService().voiceGet();
}

VoiceStoreProfileWrite QuarryBackend::voiceUpdate(const VoiceUpdateRequest& request,
                                                  Timestamp now) const {
    return replyService().voiceUpdate(request, now);
}

// A second way to set the identity, beside identitySet, with the same result type. A string_view
// does not own its characters, so the caller's text must last until the call returns.
Result<IdentityResult> QuarryBackend::voiceSetIdentity(std::string_view handle) const {
    return replyService().voiceSetIdentity(handle);
}

ReplyDraftResult QuarryBackend::replyDraft(const ReplyDraftRequest& request) const {
    return replyService().replyDraft(request);
}

std::optional<std::string> QuarryBackend::replyOpenURL(const std::string& postId,
                                                       OutreachMove move) const {
    return replyService().replyOpenURL(postId, move);
}

void QuarryBackend::prewarmReply(const std::string& model) const {
    replyService().prewarmReply(model);
}

ReplyCommitResult QuarryBackend::replyCommit(const ReplyCommitRequest& request,
                                             Timestamp now) const {
    return replyService().replyCommit(request, now);
}

ContactHistoryResult QuarryBackend::contactHistory(const std::string& accountId) const {
    return replyService().contactHistory(accountId);
}

ContactUndoResult QuarryBackend::contactUndo(const std::string& id, Timestamp now) const {
    return replyService().contactUndo(id, now);
}

// Static, so a caller needs no backend to get the id. Both arguments are plain strings, and the
// compiler will not notice if account and post are swapped.
std::string QuarryBackend::contactId(const std::string& accountId, const std::string& postId) {
    return ReplyService::contactId(accountId, postId);
}

std::optional<LeadGetResult> QuarryBackend::leadGet(const std::string& id, Timestamp now) const {
    return leadService().leadGet(id, now);
}

// Accepts an id or a handle in one string, as do the account tag and note writes below; telling
// them apart is the service's work.
std::optional<LeadAccountGetResult> QuarryBackend::leadAccountGet(const std::string& idOrHandle,
                                                                  Timestamp now) const {
    return leadService().leadAccountGet(idOrHandle, now);
}

LeadAccountListResult QuarryBackend::leadAccountList(const LeadAccountListFilter& filter,
                                                     Timestamp now) const {
    return leadService().leadAccountList(filter, now);
}

// The types allow ids, a filter, both or neither, and the facade does not decide between them.
// leadTagsSet takes the same pair, while leadUnarchive takes ids alone.
LeadMutationResult QuarryBackend::leadArchive(const std::optional<std::vector<std::string>>& ids,
                                              const std::optional<LeadInboxFilter>& filter,
                                              const std::optional<std::string>& note,
                                              Timestamp at) const {
    return leadService().leadArchive(ids, filter, note, at);
}

LeadMutationResult QuarryBackend::leadUnarchive(const std::vector<std::string>& ids,
                                                Timestamp at) const {
    return leadService().leadUnarchive(ids, at);
}

LeadMutationResult QuarryBackend::leadTagsSet(const std::optional<std::vector<std::string>>& ids,
                                              const std::optional<LeadInboxFilter>& filter,
                                              const std::vector<std::string>& tags,
                                              Timestamp at) const {
    return leadService().leadTagsSet(ids, filter, tags, at);
}

LeadAccountMutationResult
QuarryBackend::leadAccountTagsSet(const std::string& idOrHandle,
                                  const std::vector<std::string>& tags) const {
    return leadService().leadAccountTagsSet(idOrHandle, tags);
}

LeadAccountMutationResult
QuarryBackend::leadAccountNote(const std::string& idOrHandle,
                               const std::optional<std::string>& note) const {
    return leadService().leadAccountNote(idOrHandle, note);
}

// Answered by the lead service, not the reply service, although it concerns a reply.
LeadReplyRecordResult QuarryBackend::leadReplyRecord(const std::string& leadId,
                                                     const std::optional<std::string>& note,
                                                     Timestamp at) const {
    return leadService().leadReplyRecord(leadId, note, at);
}

// Static, so the backend to resolve against and the time come in as arguments instead of being
// taken from an object.
std::vector<std::string>
QuarryBackend::resolveTargetIds(const std::optional<std::vector<std::string>>& ids,
                                const std::optional<LeadInboxFilter>& filter,
                                const QuarryBackend& backend, bool activeOnlyForFilter,
                                Timestamp now) {
    return LeadService::resolveTargetIds(ids, filter, backend, activeOnlyForFilter, now);
}

std::vector<LeadAccount> QuarryBackend::affectedAccounts(const std::vector<HarvestedLead>& leads,
                                                         LeadStore& store) {
    return LeadService::affectedAccounts(leads, store);
}

// Token statistics come from the lead service, unlike usageStats, which the readiness service
// answers.
AgentTokenStatsReport QuarryBackend::agentTokenStats(Timestamp now) const {
    return leadService().agentTokenStats(now);
}

} // namespace quarry
