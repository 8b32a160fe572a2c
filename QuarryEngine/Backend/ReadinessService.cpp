/*
 * Gathers facts from the stores, the local environment and the Grok service, and hands them to
 * report builders that decide what they mean. The doctor report is the widest path: it probes
 * Grok, counts live monitors, checks storage and credentials, lists files that failed to load, and
 * passes its Grok probe on to the judge check. The usage report works the other way round, handing
 * over callbacks so that the reporter fetches the figures itself. Help and error lookups touch no
 * store.
 */
#include <utility>

#include "QuarryCore/Contracts/ContractRegistry.h"
#include "QuarryCore/Doctor/DoctorReport.h"
#include "QuarryCore/Driver/GrokDefaults.h"
#include "QuarryCore/Error/NotFound.h"
#include "QuarryCore/Help/HelpService.h"
#include "QuarryCore/JSON/CoreJSON.h"
#include "QuarryEngine/Backend/GrokModelId.h"
#include "QuarryEngine/Backend/GrokService.h"
#include "QuarryEngine/Backend/QuarryBackendParts.h"
#include "QuarryEngine/Backend/ReadinessService.h"
#include "QuarryEngine/Contact/ContactStore.h"
#include "QuarryEngine/Doctor/DoctorAutoFix.h"
#include "QuarryEngine/Doctor/LocalEnvironmentProbe.h"
#include "QuarryEngine/Grok/GrokHealth.h"
#include "QuarryEngine/Grok/GrokLivenessProbe.h"
#include "QuarryEngine/Grok/GrokPreferences.h"
#include "QuarryEngine/Harvest/HarvestStatsReporter.h"
#include "QuarryEngine/Judge/JudgeWorkerService.h"
#include "QuarryEngine/Platform/QuarryPaths.h"
#include "QuarryEngine/Schedule/MonitorLaunchAgentController.h"
#include "QuarryEngine/Store/LeadStore.h"
#include "QuarryEngine/Support/AppSafetyInspector.h"
#include "QuarryEngine/Support/UsageStatsReporter.h"
#include "QuarryEngine/Voice/VoiceStore.h"

namespace quarry {

namespace {

// A record for a model that may not reach the command line: nothing is started or saved.
ToolProbeRecord refusedProbe(Timestamp now) {
    return ToolProbeRecord{std::string(GrokDefaults::grokDriverId),
                           ModelSetupStatus::probeFailed(std::string(GrokModelId::refusalMessage)),
                           std::nullopt, std::nullopt, now};
}

} // namespace

BackendToolResult
ReadinessService::hello(const std::optional<AgentReadinessInput>& readinessInput) const {
    // A caller's input is taken whole. The values below are a stand-by for a missing input and do
    // not fill gaps in a given one.
    AgentReadinessInput input;
    if (readinessInput) {
        input = *readinessInput;
    } else {
        input.monitorCount = 0;
        input.storageWritable = LocalEnvironmentProbe::storageWritable(environment());
        input.authWasProbed = false;
        input.xApiKeyVerified = false;
        input.xApiMode = "disabled";
    }
    MCPHelloJSON document = AgentReadiness::evaluate(input);
    // Filled in after the evaluation, so the judge status has no part in the canRunMonitorSearch
    // verdict that picks the summary text.
    document.judgeBackend = backend_.grok().judgeBackendStatus();
    return BackendToolResult{document.canRunMonitorSearch ? "Quarry ready for monitor/search runs"
                                                          : "Quarry backend reachable",
                             CoreJSON::string(document), false, std::nullopt};
}

ToolProbeRecord ReadinessService::detectGrok(bool full, const std::string& model) const {
    // The refusal is returned as an ordinary failed probe record, so doctor can carry on and
    // report it beside its other findings.
    if (!GrokModelId::isPlain(model)) return refusedProbe(now());
    return parts_->grok.detect(full, model);
}

DoctorResult ReadinessService::doctor(bool full, bool autoFix, const std::string& model,
                                      const AppVersionInfo& versionInfo) const {
    DoctorInput input;
    // Comes first because judgeReadiness below reads this same record, which spares a second
    // probe.
    input.grokProbe = detectGrok(full, model);
    input.xApiMode = std::string(rawValue(
        GrokPreferencesFile::load(GrokPreferencesFile::defaultFile(environment())).xApiMode));
    // Read where they lie: doctor must not load every caught post to count the monitors.
    for (const auto& monitor : parts_->leadStore->storedMonitors()) {
        // A monitor that is not live adds neither to the count nor to the operators. A live one
        // without operators still counts, so three live monitors of which one has none add 3 to
        // the count and two entries to the list.
        if (!monitor.live) continue;
        ++input.monitorCount;
        if (monitor.operators) input.activeMonitorOperators.push_back(*monitor.operators);
    }
    input.storageWritable = LocalEnvironmentProbe::storageWritable(environment());
    input.fullProbe = full;
    input.xApiKeyPresent = parts_->xApiCredentials->hasToken();
    input.xApiKeyVerified = parts_->xApiCredentials->hasVerifiedToken();
    // Must be assigned before the launch agent's health is written through it just below. A later
    // assignment would wipe that health out again.
    input.storageSafety =
        AppSafetyInspector::storageProbe(QuarryPaths::support(environment()),
                                         QuarryPaths::homeDirectory(environment()), versionInfo);
    // What `monitor launchd status` says of the runner, its timer included.
    input.storageSafety->monitorLaunchdAgent = MonitorLaunchAgentController::health(environment());
    // The identity and the voice profile load separately, so one may be listed as unreadable while
    // the other is fine. A store that is absent lists nothing.
    if (auto& voice = parts_->voiceStore) {
        if (isFailed(voice->identityLoadState()))
            input.unreadableFiles.push_back("Settings/identity.json");
        if (isFailed(voice->voiceLoadState()))
            input.unreadableFiles.push_back("Settings/voice.json");
    }
    if (parts_->contactStore && isFailed(parts_->contactStore->loadState()))
        input.unreadableFiles.push_back("Contacts/contacts.json");
    input.judge = judgeReadiness(full, input.grokProbe);
    // The two builders get the same input; the auto-fix one also needs the environment.
    return autoFix ? DoctorReport::buildWithAutoFix(input, environment())
                   : DoctorReport::build(input, {});
}

// Checks the set-up of the judge in effect first and makes the paid-for step, a real call, last.
// An empty problem with `called` false means the set-up passed and no call was asked for; `called`
// is true just when a full check got a successful answer.
JudgeReadiness ReadinessService::judgeReadiness(bool full, const ToolProbeRecord& grokProbe) const {
    const auto& backends = parts_->judgeBackends;
    const JudgeSelection selection = backends.selection();
    JudgeReadiness out{backend_.grok().judgeBackendStatus(), std::nullopt, false};
    switch (selection.effective) {
    case JudgeBackendKind::service:
        // The configuration is built merely to learn whether it can be, and the result is dropped.
        if (!JudgeWorkerService::fromConfig(environment()))
            out.problem = "QUARRY_JUDGE_ENDPOINT is not an https URL or a loopback http URL.";
        break;
    case JudgeBackendKind::openai:
        // Here too the client is built as a test and thrown away; its own error message becomes
        // the problem.
        if (auto made = backends.chatCompletions(selection); !made.ok())
            out.problem = made.error().message;
        break;
    // The remaining kinds are judged by the Grok probe already made. Just a missing CLI counts as
    // a problem here: a probe that failed for another reason, such as a refused model, sets none,
    // and a full check then learns more from the test call.
    default:
        if (grokProbe.status.kind() == ModelSetupStatusKind::notInstalled)
            out.problem = "the Grok CLI is not installed.";
        break;
    }
    // Skipped when the set-up already has a problem, so that first and more exact reason is not
    // replaced by the message of a call bound to fail.
    if (full && !out.problem) {
        JudgeTestResult test = backend_.grok().judgeTest();
        if (test.success)
            out.called = true;
        else
            out.problem = test.error ? test.error->message : "the judge gave no answer.";
    }
    return out;
}

AppStatusResult ReadinessService::appStatus(const AppVersionInfo& versionInfo) const {
    return AppSafetyInspector::appStatus(QuarryPaths::support(environment()),
                                         QuarryPaths::homeDirectory(environment()), versionInfo);
}

std::optional<ErrorExplainResult> ReadinessService::explainError(const std::string& code) const {
    auto spec = ContractRegistry::error(code);
    // An unknown code gives an empty result and not an error, so the caller decides how to report
    // it.
    if (!spec) return std::nullopt;
    return ErrorExplainResult::make(*spec);
}

HelpSearchResult ReadinessService::helpSearch(const std::string& query) const {
    return HelpService::search(query, 5);
}

Result<HelpGetResult> ReadinessService::helpGet(const std::string& topicId) const {
    if (auto topic = HelpService::get(topicId)) return std::move(*topic);
    return NotFound::helpTopic(topicId);
}

bool ReadinessService::storeHealthy() const {
    return parts_->leadStore->readable();
}

HarvestStatsReport ReadinessService::harvestStats() const {
    return HarvestStatsReporter::report(*parts_->leadStore, *parts_->health, environment(), now(),
                                        std::nullopt, std::nullopt, true);
}

UsageStatsReport ReadinessService::usageStats(UsageTimeRange timeRange, Timestamp now) const {
    auto store = parts_->leadStore;
    auto health = parts_->health;
    UsageStatsReporter::Sources sources;
    // The callbacks capture copies of the store handles and the environment instead of this
    // service, so they do not depend on its lifetime. The time window is left to the reporter,
    // which passes start and end on each call.
    sources.harvestStats =
        [store, health, environment = environment()](Timestamp at, Timestamp start, Timestamp end) {
            return HarvestStatsReporter::report(*store, *health, environment, at, start, end, true);
        };
    // Read where they lie: the app's Usage screen asks for this as the window starts.
    sources.monitors = [store] { return store->storedMonitors(); };
    sources.xApiToday = [health] {
        // Both figures are taken from one snapshot, so the read count and its estimated cost
        // belong to the same moment.
        const GrokHealthSnapshot snapshot = health->currentSnapshot();
        return UsageStatsReporter::XApiToday{snapshot.xApiReadsToday,
                                             snapshot.xApiEstimatedUsdToday};
    };
    sources.xApiMode = [environment = environment()] {
        return UsageStatsReporter::xApiModeFromPreferences(environment);
    };
    sources.environment = environment();
    return UsageStatsReporter::report(sources, timeRange, now);
}

} // namespace quarry
