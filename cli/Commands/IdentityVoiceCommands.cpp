#include "cli/QuarryCLI.h"

#include "cli/Commands/NotBuilt.h"

namespace quarry {

int QuarryCLI::runIdentity(const Words&, const QuarryBackend&) { return commandNotBuilt("runIdentity"); }
int QuarryCLI::runContact(const Words&, const QuarryBackend&) { return commandNotBuilt("runContact"); }
int QuarryCLI::runVoice(const Words&, const QuarryBackend&) { return commandNotBuilt("runVoice"); }

} // namespace quarry
