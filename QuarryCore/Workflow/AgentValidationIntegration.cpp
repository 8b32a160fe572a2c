/*
 * Translates the findings of a monitor validation into the single error a refused operation
 * returns, or into one check per finding for an agent to read.
 */
#include "QuarryCore/Workflow/AgentValidationIntegration.h"

namespace quarry::AgentValidationIntegration {

std::optional<ErrorEnvelope> blockingError(const MonitorValidateResult& result) {
    // The valid flag decides before any finding is looked at.
    if (result.valid) return std::nullopt;
    for (const auto& finding : result.findings) {
        if (finding.severity != AgentIssueSeverity::blocking) continue;
        std::optional<std::string> agentAction;
        // Only the reason of the first suggested action fits into the envelope; without
        // suggestions the field stays empty.
        if (!finding.suggestedActions.empty())
            agentAction = finding.suggestedActions.front().reason;
        return ErrorEnvelope{
            finding.code, finding.message,          agentAction, std::nullopt, false,
            false,        "topic://schemas_errors", std::nullopt};
    }
    return std::nullopt;
}

std::vector<AgentCheck> validationChecks(const MonitorValidateResult& result) {
    std::vector<AgentCheck> checks;
    checks.reserve(result.findings.size());
    // Each finding gives one check in the same order, and all its suggested actions are kept.
    for (const auto& f : result.findings)
        checks.push_back(AgentCheck{f.code,
                                    f.severity == AgentIssueSeverity::blocking
                                        ? AgentCheckStatus::failed
                                        : AgentCheckStatus::warning,
                                    f.severity, f.message, std::nullopt, f.suggestedActions});
    return checks;
}

} // namespace quarry::AgentValidationIntegration
