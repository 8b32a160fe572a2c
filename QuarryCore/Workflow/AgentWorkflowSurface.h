#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "QuarryCore/Agent/AgentMonitorSummaryRow.h"
#include "QuarryCore/Agent/SuggestedAction.h"
#include "QuarryCore/Contracts/MCPHelloJSON.h"
#include "QuarryCore/JSON/Timestamp.h"
#include "QuarryCore/Monitor/Monitor.h"
#include "QuarryCore/Monitor/MonitorCreateRequest.h"
#include "QuarryCore/Monitor/MonitorDraftRequest.h"
#include "QuarryCore/Monitor/MonitorTemplate.h"
#include "QuarryCore/Monitor/MonitorValidateResult.h"
#include "QuarryCore/Run/MonitorRun.h"
#include "QuarryCore/Run/MonitorRunSummary.h"
#include "QuarryCore/Workflow/AgentTemplateRef.h"
#include "QuarryCore/Workflow/AgentWorkflowMode.h"
#include "QuarryCore/Workflow/LeadPipelineAuditResult.h"
#include "QuarryCore/Workflow/MonitorAuditPreviewResult.h"
#include "QuarryCore/Workflow/MonitorFixSafeResult.h"
#include "QuarryCore/Workflow/QuarryctlContextPackResult.h"
#include "QuarryCore/Workflow/QuarryctlQuickstartResult.h"
#include "QuarryCore/Workflow/QuarryctlSelfResult.h"

// Pure agent-facing workflow rules: no state, no input or output, no clock, no failure.
namespace quarry::AgentWorkflowSurface {

// The rule pass over a create request. `templateExists` answers whether its `templateId`, when
// present, names a known template.
MonitorValidateResult validateCreateRequest(const MonitorCreateRequest& request,
                                            bool templateExists);

// The bounds of a monitor name: it names files and mail subjects, and is shown in one line.
inline constexpr std::size_t monitorNameMaxCharacters = 100;
inline constexpr std::size_t monitorNameMaxBytes = 400;

// The blocking finding of a name that holds a control character or line break
// (MONITOR_NAME_INVALID) or passes the bounds (MONITOR_NAME_TOO_LONG); none for a name that
// may be saved. Checked on create and on an update that sets the name, so that a monitor an
// older build stored can still be paused or edited otherwise.
std::optional<MonitorValidationFinding> nameTextFinding(std::string_view name);

// The rule pass over a draft request: never checked for name, template or operators.
MonitorValidateResult validateDraftRequest(const MonitorDraftRequest& request);

// The rule pass over a stored monitor: never checked for a template.
MonitorValidateResult validateMonitor(const Monitor& monitor);

// ---- Where an agent starts: starter maps and the three context documents ----

// Monitor id to a count (unseen caught posts, or runs).
using CountsByMonitor = std::map<std::string, std::int64_t>;

// The 13 tool names of the starter profile, in order.
const std::vector<std::string>& starterProfileTools();

// The mode's starter tools, in their fixed order.
std::vector<SuggestedAction> starterTools(AgentWorkflowMode mode);
// The mode's starter templates named from `all`, in the mode's order; ids `all` lacks are left
// out.
std::vector<AgentTemplateRef> starterTemplates(AgentWorkflowMode mode,
                                               const std::vector<MonitorTemplate>& all);
// The tools the hello document marks as unusable now.
std::vector<std::string> blockedOperations(const MCPHelloJSON& readiness);
// The one next call: a first monitor, else the doctor when search readiness is unknown, else the
// mode's read.
SuggestedAction recommendedNextAction(AgentWorkflowMode mode, const MCPHelloJSON& readiness,
                                      std::int64_t monitorCount);
// One row per monitor in the given order; a monitor missing from a map counts 0.
std::vector<AgentMonitorSummaryRow> monitorRows(const std::vector<Monitor>& monitors,
                                                const CountsByMonitor& unseenByMonitor,
                                                const CountsByMonitor& runCountByMonitor);

QuarryctlQuickstartResult quickstart(AgentWorkflowMode mode, const MCPHelloJSON& readiness,
                                     const std::vector<MonitorTemplate>& templates);

// `recentRuns` in the order they are to be shown; the first five are kept.
QuarryctlSelfResult selfSnapshot(std::optional<AgentWorkflowMode> mode,
                                 const std::vector<Monitor>& monitors,
                                 const CountsByMonitor& unseenByMonitor, std::int64_t unseenAll,
                                 const std::vector<MonitorRunSummary>& recentRuns,
                                 const CountsByMonitor& runCountByMonitor, bool storageHealthy,
                                 bool identityConfigured, bool voiceConfigured);

QuarryctlContextPackResult contextPack(AgentWorkflowMode mode, const std::vector<Monitor>& monitors,
                                       const CountsByMonitor& unseenByMonitor,
                                       std::int64_t unseenAll,
                                       const std::vector<MonitorTemplate>& templates,
                                       const CountsByMonitor& runCountByMonitor);

// ---- Audits ----

// The audit of the monitor stored under `monitorId`, or of its absence (`monitor` none).
MonitorAuditPreviewResult auditPreview(const std::string& monitorId,
                                       const std::optional<Monitor>& monitor);

// The gaps of the lead pipeline. `recentRuns` newest first by start time.
LeadPipelineAuditResult leadPipelineAudit(const std::vector<Monitor>& monitors,
                                          const CountsByMonitor& unseenByMonitor,
                                          const std::vector<MonitorRun>& recentRuns,
                                          bool identityConfigured, bool voiceConfigured,
                                          Timestamp now);

// ---- Safe fixes ----

// Applies the safe fixes among `issueCodes`, in order, to a copy of the monitor and returns it
// (none without a monitor) with what was done. Saves nothing and leaves `updatedAt` and
// `revision` to the saver.
std::pair<std::optional<Monitor>, MonitorFixSafeResult>
fixSafe(const std::optional<Monitor>& monitor, const std::vector<std::string>& issueCodes,
        bool dryRun);

} // namespace quarry::AgentWorkflowSurface
