#include "cli/QuarryCLI.h"

#include "cli/Commands/NotBuilt.h"

namespace quarry {

int QuarryCLI::runLeads(const Words&, const QuarryBackend&) { return commandNotBuilt("runLeads"); }

} // namespace quarry
