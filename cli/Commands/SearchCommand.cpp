#include "cli/QuarryCLI.h"

#include "cli/Commands/NotBuilt.h"

namespace quarry {

int QuarryCLI::runXSearch(const Words&, const QuarryBackend&) { return commandNotBuilt("runXSearch"); }

} // namespace quarry
