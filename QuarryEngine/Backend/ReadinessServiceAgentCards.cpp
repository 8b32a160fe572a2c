/*
 * Builds the cards and audits that tell an agent where the workflow stands, and applies the safe
 * monitor fixes. The reading methods share one pattern: collect monitors, strong-match unseen
 * counts, runs and voice facts from the stores, then let AgentWorkflowSurface shape the answer.
 * Each read is a separate store call, so a card may mix states if another writer is active. The
 * fix method is the one that writes, and it works in two passes, a preview first and then a repeat
 * under the store's lock.
 */
#include <map>
#include <utility>

#include "QuarryCore/Contracts/ContractRegistry.h"
#include "QuarryCore/Monitor/MonitorTemplateCatalog.h"
#include "QuarryCore/Run/MonitorRunSummary.h"
#include "QuarryCore/Workflow/AgentReadiness.h"
#include "QuarryCore/Workflow/AgentWorkflowSurface.h"
#include "QuarryEngine/Backend/MonitorService.h"
#include "QuarryEngine/Backend/QuarryBackendParts.h"
#include "QuarryEngine/Backend/ReadinessService.h"
#include "QuarryEngine/Doctor/LocalEnvironmentProbe.h"
#include "QuarryEngine/Platform/QuarryPaths.h"
#include "QuarryEngine/Store/LeadStore.h"
#include "QuarryEngine/Support/AppSafetyInspector.h"
#include "QuarryEngine/Voice/VoiceStore.h"

namespace quarry {

namespace {

// A monitor's count begins at zero on first sight, so runs of a, b, a give a = 2 and b = 1. A
// monitor without runs has no entry at all, which readers of the map must take as zero.
AgentWorkflowSurface::CountsByMonitor runCountByMonitor(const std::vector<MonitorRun>& runs) {
    AgentWorkflowSurface::CountsByMonitor counts;
    for (const auto& run : runs) ++counts[run.monitorId];
    return counts;
}

struct VoiceFacts {
    bool identityConfigured = false;
    bool voiceConfigured = false;
};

VoiceFacts voiceFacts(VoiceStore& store) {
    // One read serves both flags, so they describe the same state of the voice store.
    const VoiceProfileResult voice = store.voice();
    return {voice.identity.has_value(), voice.profile.has_value()};
}

} // namespace

QuarryctlQuickstartResult ReadinessService::quarryctlQuickstart(AgentWorkflowMode mode) const {
    // The monitor count and the storage check are real; the other values are fixed, since a
    // quickstart makes no probe and so has no evidence of a working login or X API key.
    AgentReadinessInput input;
    input.monitorCount = static_cast<std::int64_t>(parts_->leadStore->monitors().size());
    input.storageWritable = LocalEnvironmentProbe::storageWritable(environment());
    input.authWasProbed = false;
    input.xApiKeyVerified = false;
    input.xApiMode = "disabled";
    return AgentWorkflowSurface::quickstart(mode, AgentReadiness::evaluate(input),
                                            MonitorTemplateCatalog::templates());
}

QuarryctlContextPackResult ReadinessService::quarryctlContextPack(AgentWorkflowMode mode) const {
    LeadStore& store = *parts_->leadStore;
    const auto monitors = store.monitors();
    // Just the strong feed matches are counted, as in the other cards here, so their unseen
    // figures can be compared.
    const auto unseen = store.unseenCounts(MonitorFeedMatch::strong);
    return AgentWorkflowSurface::contextPack(mode, monitors, unseen.byMonitor, unseen.all,
                                             MonitorTemplateCatalog::templates(),
                                             runCountByMonitor(store.runs()));
}

QuarryctlSelfResult ReadinessService::quarryctlSelf(std::optional<AgentWorkflowMode> mode) const {
    LeadStore& store = *parts_->leadStore;
    const auto monitors = store.monitors();
    const auto unseen = store.unseenCounts(MonitorFeedMatch::strong);
    const auto runs = store.runs();
    std::vector<MonitorRunSummary> recent;
    // Takes the first five in the order the store returns them, without sorting: eight runs give
    // five summaries, three give three. Which runs count as recent therefore rests on the store's
    // order.
    for (std::size_t i = 0; i < runs.size() && i < 5; ++i)
        recent.push_back(MonitorRunSummary::make(runs[i]));
    // No caller passes version details in, so they are made up from the binary's own version; the
    // status check below needs them even though just its storage verdict is used.
    const AppVersionInfo version{AppClientKind::cli, std::string(ContractRegistry::binaryVersion),
                                 std::nullopt, "ContractRegistry.binaryVersion"};
    const bool storageHealthy =
        AppSafetyInspector::appStatus(QuarryPaths::support(environment()),
                                      QuarryPaths::homeDirectory(environment()), version)
            .storageHealthy;
    const VoiceFacts voice = voiceFacts(*parts_->voiceStore);
    return AgentWorkflowSurface::selfSnapshot(mode, monitors, unseen.byMonitor, unseen.all, recent,
                                              runCountByMonitor(runs), storageHealthy,
                                              voice.identityConfigured, voice.voiceConfigured);
}

MonitorAuditPreviewResult
ReadinessService::monitorAuditPreview(const std::string& monitorId) const {
    return AgentWorkflowSurface::auditPreview(monitorId, parts_->leadStore->monitor(monitorId));
}

LeadPipelineAuditResult ReadinessService::leadPipelineAudit(Timestamp now) const {
    LeadStore& store = *parts_->leadStore;
    const VoiceFacts voice = voiceFacts(*parts_->voiceStore);
    const auto monitors = store.monitors();
    const auto unseen = store.unseenCounts(MonitorFeedMatch::strong);
    return AgentWorkflowSurface::leadPipelineAudit(monitors, unseen.byMonitor, store.runs(),
                                                   voice.identityConfigured, voice.voiceConfigured,
                                                   now);
}

ReadinessService::MonitorFixSafeOutcome
ReadinessService::monitorFixSafe(const std::string& monitorId,
                                 const std::vector<std::string>& issueCodes, bool dryRun,
                                 Timestamp now) const {
    LeadStore& store = *parts_->leadStore;
    // First pass, on a copy: it finds out whether there is anything to fix and, for a dry run,
    // supplies the whole answer.
    auto [fixed, result] =
        AgentWorkflowSurface::fixSafe(store.monitor(monitorId), issueCodes, dryRun);
    if (!fixed) return {std::move(result), std::nullopt};
    // The first pass did not mark its result as one to be saved, so the preview is returned and
    // the store's write lock is not taken.
    if (!result.persisted) return {std::move(result), std::nullopt};

    // The preview above came from a plain read; the fixes are applied again to the copy re-read
    // under the write lock, so a change made meanwhile by another writer is not overwritten.
    std::optional<MonitorFixSafeResult> applied;
    auto written = store.updateMonitor(monitorId, [&](Monitor& current) {
        // `dryRun` is given as false because the returns above have already dealt with every
        // result that is not to be saved.
        auto [fresh, freshResult] = AgentWorkflowSurface::fixSafe(current, issueCodes, false);
        // Kept before the check below, so the caller learns what was found on the fresh copy even
        // when it no longer needs a fix.
        applied = freshResult;
        if (!fresh || !freshResult.persisted) return false;
        fresh->updatedAt = now;
        // Counted from the locked copy, not from the preview. If the preview read revision 4 and
        // another writer has since saved 5, this write becomes 6 and the number does not repeat.
        fresh->revision = current.revision + 1;
        current = std::move(*fresh);
        return true;
    });
    // Stays empty when the callback did not run; the preview's result then stands, with
    // `persisted` corrected on the next line.
    if (applied) result = std::move(*applied);
    // True needs three things together: a write without error, a monitor handed back by the store,
    // and a fix result that itself asked to be saved.
    result.persisted = written.ok() && written.value().has_value() && result.persisted;
    return {std::move(result), written.failure()};
}

} // namespace quarry
