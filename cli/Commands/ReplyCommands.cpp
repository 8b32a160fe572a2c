#include "cli/QuarryCLI.h"

#include "cli/Commands/NotBuilt.h"

namespace quarry {

int QuarryCLI::runReply(const Words&, const QuarryBackend&) { return commandNotBuilt("runReply"); }

} // namespace quarry
