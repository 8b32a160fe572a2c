#pragma once

#include <optional>
#include <string>
#include <vector>

#include "QuarryCore/Agent/SuggestedAction.h"
#include "QuarryCore/JSON/Record.h"

namespace quarry {

QY_ENUM(AgentCheckStatus, (passed, "passed"), (warning, "warning"), (failed, "failed"),
        (skipped, "skipped"))

QY_ENUM(AgentIssueSeverity, (info, "info"), (advisory, "advisory"), (blocking, "blocking"))

// One check that a tool call ran, with its finding.
struct AgentCheck {
    std::string code;
    AgentCheckStatus status = AgentCheckStatus::passed;
    AgentIssueSeverity severity = AgentIssueSeverity::info;
    std::string message;
    std::optional<std::string> fingerprint;
    std::vector<SuggestedAction> suggestedActions;

    // A blocking check that has not passed.
    bool isBlockingIssue() const {
        return severity == AgentIssueSeverity::blocking && status != AgentCheckStatus::passed;
    }

    bool operator==(const AgentCheck&) const = default;
};
QY_RECORD(AgentCheck, code, status, severity, message, fingerprint, suggestedActions)

} // namespace quarry
