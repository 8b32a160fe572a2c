#pragma once

#include "QuarryCore/JSON/Enum.h"

namespace quarry {

// What an agent came to do; picks the starter tools, templates and next reads.
QY_ENUM(AgentWorkflowMode, (lead_capture, "lead_capture"), (research, "research"), (setup, "setup"))

} // namespace quarry
