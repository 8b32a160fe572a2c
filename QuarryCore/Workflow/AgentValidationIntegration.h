#pragma once

#include <optional>
#include <vector>

#include "QuarryCore/Agent/AgentCheck.h"
#include "QuarryCore/Error/ErrorEnvelope.h"
#include "QuarryCore/Monitor/MonitorValidateResult.h"

// Turns a monitor validation into what mutating operations and agent envelopes carry.
namespace quarry::AgentValidationIntegration {

// The error an operation returns when it refuses an invalid payload: the first blocking finding,
// built directly (not looked up in the catalogue). None when the result is valid or, for a
// hand-made result, holds no blocking finding.
std::optional<ErrorEnvelope> blockingError(const MonitorValidateResult& result);

// The findings as agent checks: failed when blocking, warning otherwise.
std::vector<AgentCheck> validationChecks(const MonitorValidateResult& result);

} // namespace quarry::AgentValidationIntegration
