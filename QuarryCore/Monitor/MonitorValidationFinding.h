#pragma once

#include <string>
#include <vector>

#include "QuarryCore/Agent/AgentCheck.h"
#include "QuarryCore/Agent/SuggestedAction.h"
#include "QuarryCore/JSON/Record.h"

namespace quarry {

// One problem a monitor validation found, with the tool calls that would repair it.
struct MonitorValidationFinding {
    std::string code;
    AgentIssueSeverity severity;
    std::string message;
    std::vector<SuggestedAction> suggestedActions;

    bool operator==(const MonitorValidationFinding&) const = default;
};
QY_RECORD(MonitorValidationFinding, code, severity, message, suggestedActions)

} // namespace quarry
