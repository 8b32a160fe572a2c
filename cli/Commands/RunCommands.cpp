#include "cli/QuarryCLI.h"

#include "cli/Commands/NotBuilt.h"

namespace quarry {

int QuarryCLI::runStart(const Words&, const QuarryBackend&) { return commandNotBuilt("runStart"); }
int QuarryCLI::runGet(const Words&, const QuarryBackend&) { return commandNotBuilt("runGet"); }
int QuarryCLI::runCancel(const Words&, const QuarryBackend&) { return commandNotBuilt("runCancel"); }
int QuarryCLI::runResult(const Words&, const QuarryBackend&) { return commandNotBuilt("runResult"); }
int QuarryCLI::runSchedule(const Words&, const QuarryBackend&) { return commandNotBuilt("runSchedule"); }

} // namespace quarry
