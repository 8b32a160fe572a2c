#pragma once

#include "QuarryEngine/Backend/BackendService.h"

namespace quarry {

// The operations of readiness and help: the hello, doctor and status reports, help topics, agent
// cards and audits, store health and usage figures. Each is documented where QuarryBackend declares
// it, which forwards to it.
class ReadinessService : public BackendService {
public:
    using BackendService::BackendService;

    BackendToolResult hello(const std::optional<AgentReadinessInput>& readinessInput) const;
    ToolProbeRecord detectGrok(bool full, const std::string& model) const;
    DoctorResult doctor(bool full, bool autoFix, const std::string& model,
                        const AppVersionInfo& versionInfo) const;
    AppStatusResult appStatus(const AppVersionInfo& versionInfo) const;
    std::optional<ErrorExplainResult> explainError(const std::string& code) const;
    HelpSearchResult helpSearch(const std::string& query) const;
    std::optional<HelpGetResult> helpGet(const std::string& topicId) const;
    bool storeHealthy() const;
    HarvestStatsReport harvestStats() const;
    UsageStatsReport usageStats(UsageTimeRange timeRange, Timestamp now) const;
    JudgeReadiness judgeReadiness(bool full, const ToolProbeRecord& grokProbe) const;
    QuarryctlQuickstartResult quarryctlQuickstart(AgentWorkflowMode mode) const;
    QuarryctlContextPackResult quarryctlContextPack(AgentWorkflowMode mode) const;
    QuarryctlSelfResult quarryctlSelf(std::optional<AgentWorkflowMode> mode) const;
    MonitorAuditPreviewResult monitorAuditPreview(const std::string& monitorId) const;
    LeadPipelineAuditResult leadPipelineAudit(Timestamp now) const;
    QuarryBackend::MonitorFixSafeOutcome monitorFixSafe(const std::string& monitorId,
                                                        const std::vector<std::string>& issueCodes,
                                                        bool dryRun, Timestamp now) const;
};

} // namespace quarry
