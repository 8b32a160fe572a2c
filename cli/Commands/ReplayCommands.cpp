#include "cli/QuarryCLI.h"

#include "cli/Commands/NotBuilt.h"

namespace quarry {

int QuarryCLI::runMonitorSetupReplay(const Words&) { return commandNotBuilt("runMonitorSetupReplay"); }
int QuarryCLI::runMCPAgentFlowReplay(const Words&) { return commandNotBuilt("runMCPAgentFlowReplay"); }

} // namespace quarry
