/*
 * Answers a backend's readiness, status, help and settings questions, and passes Grok questions
 * and X searches on to the services held in Parts. The methods are const and keep no state here:
 * monitors, runs and credentials sit in stores reached through `parts_`, while user choices sit in
 * the Grok preferences file. A model name supplied by a caller is checked before it goes to Grok,
 * and a refusal comes back in the method's ordinary result type. `doctor` does the widest
 * gathering, joining the Grok probe, monitors, credentials, storage and judge state into one input
 * for the report.
 */
#include <utility>

#include "QuarryCore/Contracts/ContractRegistry.h"
#include "QuarryCore/Doctor/DoctorReport.h"
#include "QuarryCore/Driver/GrokDefaults.h"
#include "QuarryCore/Help/HelpService.h"
#include "QuarryCore/JSON/CoreJSON.h"
#include "QuarryEngine/Backend/GrokModelId.h"
#include "QuarryEngine/Backend/QuarryBackend.h"
#include "QuarryEngine/Doctor/DoctorAutoFix.h"
#include "QuarryEngine/Doctor/LocalEnvironmentProbe.h"
#include "QuarryEngine/Grok/GrokHealth.h"
#include "QuarryEngine/Grok/GrokLivenessProbe.h"
#include "QuarryEngine/Grok/GrokPreferences.h"
#include "QuarryEngine/Harvest/HarvestStatsReporter.h"
#include "QuarryEngine/Judge/JudgeWorkerService.h"
#include "QuarryEngine/Platform/QuarryPaths.h"
#include "QuarryEngine/Store/LeadStore.h"
#include "QuarryEngine/Support/AppSafetyInspector.h"
#include "QuarryEngine/Support/UsageStatsReporter.h"

namespace quarry {

namespace {

// A record for a model that may not reach the command line: nothing is started or saved.
ToolProbeRecord refusedProbe(Timestamp now) {
    // The refusal travels as a failed probe, not as `notInstalled`, so `judgeReadiness` does not
    // mistake a refused model name for a missing CLI.
    return ToolProbeRecord{std::string(GrokDefaults::grokDriverId),
                           ModelSetupStatus::probeFailed(std::string(GrokModelId::refusalMessage)),
                           std::nullopt, std::nullopt, now};
}

} // namespace

BackendToolResult
QuarryBackend::hello(const std::optional<AgentReadinessInput>& readinessInput) const {
    // Without input from the caller, only storage is tested here; the rest takes the most modest
    // answer: no monitors, sign-in not probed, X API disabled. The greeting therefore needs
    // neither the Grok CLI nor the lead store.
    AgentReadinessInput input;
    if (readinessInput) {
        input = *readinessInput;
    } else {
        input.monitorCount = 0;
        input.storageWritable = LocalEnvironmentProbe::storageWritable();
        input.authWasProbed = false;
        input.xApiKeyVerified = false;
        input.xApiMode = "disabled";
    }
    MCPHelloJSON document = AgentReadiness::evaluate(input);
    // Filled in after `evaluate`, which is given only the readiness input and so cannot know this
    // backend's judge.
    document.judgeBackend = judgeBackendStatus();
    return BackendToolResult{document.canRunMonitorSearch ? "Quarry ready for monitor/search runs"
                                                          : "Quarry backend reachable",
                             CoreJSON::string(document), false, std::nullopt};
}

ToolProbeRecord QuarryBackend::detectGrok(bool full, const std::string& model) const {
    // Checked before `detect`, so a refused name still yields a complete record, stamped with the
    // current time, that `doctor` can use like any other probe.
    if (!GrokModelId::isPlain(model)) return refusedProbe(now());
    return parts_->grok.detect(full, model);
}

DoctorResult QuarryBackend::doctor(bool full, bool autoFix, const std::string& model,
                                   const AppVersionInfo& versionInfo) const {
    DoctorInput input;
    input.grokProbe = detectGrok(full, model);
    input.xApiMode = std::string(rawValue(GrokPreferencesFile::load().xApiMode));
    // Only live monitors count, and one without operators adds to the count but not to the
    // operator list. With three monitors, one not live and one live without operators,
    // `monitorCount` is 2 and the list holds 1 entry, so the two must not be assumed equal in
    // length.
    for (const auto& monitor : parts_->leadStore->monitors()) {
        if (!monitor.live) continue;
        ++input.monitorCount;
        if (monitor.operators) input.activeMonitorOperators.push_back(*monitor.operators);
    }
    input.storageWritable = LocalEnvironmentProbe::storageWritable();
    input.fullProbe = full;
    input.xApiKeyPresent = parts_->xApiCredentials->hasToken();
    input.xApiKeyVerified = parts_->xApiCredentials->hasVerifiedToken();
    input.storageSafety = AppSafetyInspector::storageProbe(QuarryPaths::support(), versionInfo);
    // Reuses the probe taken above instead of running a second one, so `grokProbe` has to be set
    // before this line.
    input.judge = judgeReadiness(full, input.grokProbe);
    return autoFix ? DoctorReport::buildWithAutoFix(input) : DoctorReport::build(input, {});
}

// Works in two stages: a check of the effective backend's setup, then, for a full check that found
// no problem, a real test of the judge. An empty `problem` with `called` false means that the
// setup passed but the judge was not tried.
JudgeReadiness QuarryBackend::judgeReadiness(bool full, const ToolProbeRecord& grokProbe) const {
    const auto& backends = parts_->judgeBackends;
    const JudgeSelection selection = backends.selection();
    JudgeReadiness out{judgeBackendStatus(), std::nullopt, false};
    switch (selection.effective) {
    case JudgeBackendKind::service:
        if (!JudgeWorkerService::fromConfig())
            out.problem = "QUARRY_JUDGE_ENDPOINT is not an https URL or a loopback http URL.";
        break;
    case JudgeBackendKind::openai:
        // Builds the client only to learn whether it can be built, then drops it. `made` is
        // declared in the `if` so that it outlives `error`, which points into it.
        if (auto made = backends.chatCompletions(selection);
            auto* error = std::get_if<ErrorEnvelope>(&made))
            out.problem = error->message;
        break;
    default:
        // Any other probe failure is not reported as a problem here; on a full check the test
        // below still gets its chance to show whether the judge answers.
        if (grokProbe.status.kind() == ModelSetupStatusKind::notInstalled)
            out.problem = "the Grok CLI is not installed.";
        break;
    }
    // A setup problem skips the test, so the specific message found above is not replaced by a
    // vaguer failure. `called` turns true only when the test succeeds.
    if (full && !out.problem) {
        JudgeTestResult test = judgeTest();
        if (test.success)
            out.called = true;
        else
            out.problem = test.error ? test.error->message : "the judge gave no answer.";
    }
    return out;
}

AppStatusResult QuarryBackend::appStatus(const AppVersionInfo& versionInfo) const {
    return AppSafetyInspector::appStatus(QuarryPaths::support(), versionInfo);
}

// An unknown code gives an empty result, not an error.
std::optional<ErrorExplainResult> QuarryBackend::explainError(const std::string& code) const {
    auto spec = ContractRegistry::error(code);
    if (!spec) return std::nullopt;
    return ErrorExplainResult::make(*spec);
}

HelpSearchResult QuarryBackend::helpSearch(const std::string& query) const {
    return HelpService::search(query, 5);
}

std::optional<HelpGetResult> QuarryBackend::helpGet(const std::string& topicId) const {
    return HelpService::get(topicId);
}

GrokAskResult QuarryBackend::askGrok(const GrokAskRequest& request, std::stop_token stop) const {
    if (auto refused = GrokModelId::refusal(request.model)) {
        // Echoes the context id and model so the caller can match the refusal to its request; Grok
        // is not asked.
        GrokAskResult result;
        result.contextId = request.contextId;
        result.model = request.model;
        result.error = std::move(refused);
        return result;
    }
    return parts_->grok.ask(request, std::move(stop));
}

XSearchResult QuarryBackend::searchX(const XSearchRequest& request) const {
    if (auto refused = GrokModelId::refusal(request.model)) {
        // The values are matched to fields by position, so a change to the field order of
        // XSearchResult has to be repeated here.
        return XSearchResult{false,        request.query,      request.model,
                             {},           std::nullopt,       std::nullopt,
                             std::nullopt, std::move(refused), std::nullopt};
    }
    return parts_->xSearch.search(request);
}

void QuarryBackend::shutdownGrokWorkers() const {
    // The service sits in Parts, which copies of this backend share, so their workers are shut
    // down too.
    parts_->grok.shutdownAll();
}

GrokHealthStatus QuarryBackend::grokHealth(Timestamp now) const {
    LeadStore& store = *parts_->leadStore;
    return GrokHealth::shared()->status(store.monitors(), store.runs(), now);
}

GrokHealthStatus QuarryBackend::grokHealthBeforeStore(Timestamp now) const {
    // Passes empty monitor and run lists so that the lead store is not touched; figures drawn from
    // those lists reflect none.
    return GrokHealth::shared()->status({}, {}, now);
}

bool QuarryBackend::storeHealthy() const {
    LeadStore& store = *parts_->leadStore;
    // The revision's read brings the store up to date with the file first.
    (void)store.revision();
    // Has to follow the revision read: asked first, the state could describe the file as it was
    // before its latest change.
    return !isFailed(store.loadState());
}

GrokLivenessProbeResult QuarryBackend::grokLivenessProbe(bool force, std::stop_token stop) const {
    // The model is a fixed literal, so no refusal check is needed as in `askGrok`.
    return GrokLivenessProbe::shared().run(force, "grok-build", std::move(stop));
}

HarvestStatsReport QuarryBackend::harvestStats() const {
    // The two empty values are the start and end of the range, leaving the report unbounded in
    // time.
    return HarvestStatsReporter::report(*parts_->leadStore, *GrokHealth::shared(), now(),
                                        std::nullopt, std::nullopt, true);
}

// Hands the reporter callbacks in place of finished data, so each source is read only when the
// reporter asks for it. The lambdas capture the store's shared pointer by value, not `this`, and
// so keep the store alive themselves.
UsageStatsReport QuarryBackend::usageStats(UsageTimeRange timeRange, Timestamp now) const {
    auto store = parts_->leadStore;
    UsageStatsReporter::Sources sources;
    sources.harvestStats = [store](Timestamp at, Timestamp start, Timestamp end) {
        return HarvestStatsReporter::report(*store, *GrokHealth::shared(), at, start, end, true);
    };
    sources.monitors = [store] { return store->monitors(); };
    sources.xApiToday = [] {
        // One snapshot supplies both numbers, so the read count and its cost belong to the same
        // moment.
        const GrokHealthSnapshot snapshot = GrokHealth::shared()->currentSnapshot();
        return UsageStatsReporter::XApiToday{snapshot.xApiReadsToday,
                                             snapshot.xApiEstimatedUsdToday};
    };
    sources.xApiMode = [] { return UsageStatsReporter::xApiModeFromPreferences(); };
    return UsageStatsReporter::report(sources, timeRange, now);
}

GrokHealthSnapshot QuarryBackend::grokHealthResume() const {
    return GrokHealth::shared()->acknowledgeCircuitReset();
}

GrokCostReport QuarryBackend::grokCostReport(Timestamp now) const {
    const GrokHealthStatus status = grokHealth(now);
    // The stored budget is resolved first, so the summary describes the limits in effect.
    const GrokCallBudget effective =
        GrokPreferencesFile::resolved(GrokPreferencesFile::currentBudget());
    return GrokCostReport{status.snapshot, status.estimate, status.economyMode,
                          effective.summary()};
}

GrokPreferences QuarryBackend::grokPreferences() const {
    return GrokPreferencesFile::load();
}

GrokPreferences QuarryBackend::setGrokEconomyMode(bool on) const {
    return GrokPreferencesFile::setEconomyMode(on);
}

GrokPreferences QuarryBackend::setXApiMode(XAPIMode mode) const {
    return GrokPreferencesFile::setXApiMode(mode);
}

XAPICredentialStore::XAPICredentialMeta QuarryBackend::xApiCredentialMeta() const {
    return parts_->xApiCredentials->verificationMeta();
}

bool QuarryBackend::xApiHasToken() const {
    return parts_->xApiCredentials->hasToken();
}

bool QuarryBackend::xApiHasVerifiedToken() const {
    return parts_->xApiCredentials->hasVerifiedToken();
}

// An empty result means success. The token is not checked here, so callers must have verified it
// first, as `verifyAndSaveXApiToken` does.
std::optional<XAPICredentialFailure>
QuarryBackend::saveVerifiedXApiToken(const std::string& token) const {
    auto saved = parts_->xApiCredentials->saveBearerToken(token, true);
    if (!saved.ok()) return saved.failure();
    // Runs only after a successful save, so a failed one does not turn on the fallback without a
    // stored token.
    GrokPreferencesFile::enableFallbackAfterVerify();
    return std::nullopt;
}

std::optional<ErrorEnvelope>
QuarryBackend::verifyAndSaveXApiToken(const std::string& token,
                                      const XAPISearchService& xApi) const {
    // A failed check returns the service's own error and saves nothing; a token that passes but
    // cannot be stored gives X_API_STORE_FAILED instead. Callers can thus tell a refused token
    // from a storage fault.
    if (auto failed = xApi.verifyToken(token)) {
        // The stored token loses its verification only when it is the one refused for good.
        parts_->xApiCredentials->recordVerificationFailure(token, *failed);
        return failed;
    }
    if (auto failure = saveVerifiedXApiToken(token)) {
        return ErrorEnvelope{"X_API_STORE_FAILED",
                             failure->description(),
                             std::nullopt,
                             std::nullopt,
                             true,
                             false,
                             std::nullopt,
                             std::nullopt};
    }
    return std::nullopt;
}

std::optional<ErrorEnvelope> QuarryBackend::verifyAndSaveXApiToken(const std::string& token) const {
    // Verifies with the X API client that the search service itself holds.
    return verifyAndSaveXApiToken(token, parts_->xSearch.xApi());
}

void QuarryBackend::forgetXApiCredentials() const {
    parts_->xApiCredentials->deleteBearerToken();
}

} // namespace quarry
