#include "cli/QuarryCLI.h"

#include "cli/Commands/NotBuilt.h"

namespace quarry {

int QuarryCLI::runQuickstart(const Words&, const QuarryBackend&) { return commandNotBuilt("runQuickstart"); }
int QuarryCLI::runSelf(const Words&, const QuarryBackend&) { return commandNotBuilt("runSelf"); }
int QuarryCLI::runContextPack(const Words&, const QuarryBackend&) { return commandNotBuilt("runContextPack"); }
int QuarryCLI::runContext(const Words&, const QuarryBackend&) { return commandNotBuilt("runContext"); }
int QuarryCLI::runAudit(const Words&, const QuarryBackend&) { return commandNotBuilt("runAudit"); }
int QuarryCLI::runHelpSearch(const Words&, const QuarryBackend&) { return commandNotBuilt("runHelpSearch"); }
int QuarryCLI::runHelpGet(const Words&, const QuarryBackend&) { return commandNotBuilt("runHelpGet"); }

} // namespace quarry
