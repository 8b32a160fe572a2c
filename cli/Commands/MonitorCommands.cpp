#include "cli/QuarryCLI.h"

#include "cli/Commands/NotBuilt.h"

namespace quarry {

int QuarryCLI::runMonitor(const Words&, const QuarryBackend&) { return commandNotBuilt("runMonitor"); }

} // namespace quarry
