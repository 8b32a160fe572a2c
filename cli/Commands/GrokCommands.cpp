#include "cli/QuarryCLI.h"

#include "cli/Commands/NotBuilt.h"

namespace quarry {

int QuarryCLI::runGrokAsk(const Words&, const QuarryBackend&) { return commandNotBuilt("runGrokAsk"); }
int QuarryCLI::runGrokWarm(const Words&, const QuarryBackend&) { return commandNotBuilt("runGrokWarm"); }
int QuarryCLI::runGrokSessions(const Words&, const QuarryBackend&) { return commandNotBuilt("runGrokSessions"); }
int QuarryCLI::runGrokForget(const Words&, const QuarryBackend&) { return commandNotBuilt("runGrokForget"); }
int QuarryCLI::runGrokCost(const Words&, const QuarryBackend&) { return commandNotBuilt("runGrokCost"); }
int QuarryCLI::runGrokEconomy(const Words&, const QuarryBackend&) { return commandNotBuilt("runGrokEconomy"); }
int QuarryCLI::runGrokHealth(const Words&, const QuarryBackend&) { return commandNotBuilt("runGrokHealth"); }
int QuarryCLI::runGrokXApiMode(const Words&, const QuarryBackend&) { return commandNotBuilt("runGrokXApiMode"); }
int QuarryCLI::runCredentialsXApi(const Words&, const QuarryBackend&) { return commandNotBuilt("runCredentialsXApi"); }

} // namespace quarry
