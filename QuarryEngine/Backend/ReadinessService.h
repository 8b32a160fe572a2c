#pragma once

#include <optional>
#include <string>
#include <vector>

#include "QuarryCore/Contracts/BackendToolResult.h"
#include "QuarryCore/Contracts/ErrorExplainResult.h"
#include "QuarryCore/Doctor/DoctorInput.h"
#include "QuarryCore/Doctor/DoctorResult.h"
#include "QuarryCore/Error/ErrorEnvelope.h"
#include "QuarryCore/Error/Result.h"
#include "QuarryCore/Help/HelpGetResult.h"
#include "QuarryCore/Help/HelpSearchResult.h"
#include "QuarryCore/JSON/Timestamp.h"
#include "QuarryCore/Run/HarvestStatsReport.h"
#include "QuarryCore/Setup/ToolProbeRecord.h"
#include "QuarryCore/Status/AppStatusResult.h"
#include "QuarryCore/Status/AppVersionInfo.h"
#include "QuarryCore/Usage/UsageStatsReport.h"
#include "QuarryCore/Workflow/AgentReadiness.h"
#include "QuarryCore/Workflow/AgentWorkflowMode.h"
#include "QuarryCore/Workflow/LeadPipelineAuditResult.h"
#include "QuarryCore/Workflow/MonitorAuditPreviewResult.h"
#include "QuarryCore/Workflow/MonitorFixSafeResult.h"
#include "QuarryCore/Workflow/QuarryctlContextPackResult.h"
#include "QuarryCore/Workflow/QuarryctlQuickstartResult.h"
#include "QuarryCore/Workflow/QuarryctlSelfResult.h"
#include "QuarryEngine/Backend/BackendService.h"

namespace quarry {

// The operations of readiness and help: the hello, doctor and status reports, help topics, agent
// cards and audits, store health and usage figures.
// QuarryBackend::readiness() hands it out.
class ReadinessService : public BackendService {
public:
    using BackendService::BackendService;

    // Without an input: no Grok probe, no monitors, the storage write probe, no X API key.
    BackendToolResult hello(const std::optional<AgentReadinessInput>& readinessInput) const;

    // Probes the Grok CLI (the smoke prompt only when `full`) and saves the probe record.
    ToolProbeRecord detectGrok(bool full, const std::string& model) const;
    DoctorResult doctor(bool full, bool autoFix, const std::string& model,
                        const AppVersionInfo& versionInfo) const;
    AppStatusResult appStatus(const AppVersionInfo& versionInfo) const;
    std::optional<ErrorExplainResult> explainError(const std::string& code) const;
    HelpSearchResult helpSearch(const std::string& query) const;
    Result<HelpGetResult> helpGet(const std::string& topicId) const;

    // Whether the lead store, as the file holds it now, can be read and written.
    bool storeHealthy() const;

    // Today's harvest figures; stale judge sessions are cleaned first.
    HarvestStatsReport harvestStats() const;
    UsageStatsReport usageStats(UsageTimeRange timeRange, Timestamp now) const;

    // Whether the judge a run uses now can judge; `full` makes one real judging call.
    JudgeReadiness judgeReadiness(bool full, const ToolProbeRecord& grokProbe) const;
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
};

} // namespace quarry
