#include "cli/QuarryCLI.h"

#include "cli/Commands/NotBuilt.h"

namespace quarry {

int QuarryCLI::printMCPInstall(const Words&) { return commandNotBuilt("printMCPInstall"); }
int QuarryCLI::runExportContracts(const Words&) { return commandNotBuilt("runExportContracts"); }

} // namespace quarry
