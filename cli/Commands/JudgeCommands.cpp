#include "cli/QuarryCLI.h"

#include "cli/Commands/NotBuilt.h"

namespace quarry {

int QuarryCLI::runJudgeStats(const Words&) { return commandNotBuilt("runJudgeStats"); }
int QuarryCLI::runJudgeReplay(const Words&, const QuarryBackend&) { return commandNotBuilt("runJudgeReplay"); }

} // namespace quarry
