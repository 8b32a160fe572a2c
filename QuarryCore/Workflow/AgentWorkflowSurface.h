#pragma once

#include "QuarryCore/Monitor/Monitor.h"
#include "QuarryCore/Monitor/MonitorCreateRequest.h"
#include "QuarryCore/Monitor/MonitorDraftRequest.h"
#include "QuarryCore/Monitor/MonitorValidateResult.h"

// Pure agent-facing workflow rules: no state, no input or output, no clock, no failure.
namespace quarry::AgentWorkflowSurface {

// The rule pass over a create request. `templateExists` answers whether its `templateId`, when
// present, names a known template.
MonitorValidateResult validateCreateRequest(const MonitorCreateRequest& request,
                                            bool templateExists);

// The rule pass over a draft request: never checked for name, template or operators.
MonitorValidateResult validateDraftRequest(const MonitorDraftRequest& request);

// The rule pass over a stored monitor: never checked for a template.
MonitorValidateResult validateMonitor(const Monitor& monitor);

} // namespace quarry::AgentWorkflowSurface
