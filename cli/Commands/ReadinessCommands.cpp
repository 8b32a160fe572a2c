#include "cli/QuarryCLI.h"

#include "cli/Commands/NotBuilt.h"

namespace quarry {

int QuarryCLI::runBackendHello(const Words&, const QuarryBackend&) { return commandNotBuilt("runBackendHello"); }
int QuarryCLI::runDetect(const Words&, const QuarryBackend&) { return commandNotBuilt("runDetect"); }
int QuarryCLI::runDoctor(const Words&, const QuarryBackend&) { return commandNotBuilt("runDoctor"); }
int QuarryCLI::runDoctorHarvestStats(const Words&, const QuarryBackend&) { return commandNotBuilt("runDoctorHarvestStats"); }
int QuarryCLI::runDoctorTokenStats(const Words&, const QuarryBackend&) { return commandNotBuilt("runDoctorTokenStats"); }
int QuarryCLI::runDoctorExplain(const Words&, const QuarryBackend&) { return commandNotBuilt("runDoctorExplain"); }
int QuarryCLI::runAppStatus(const Words&, const QuarryBackend&) { return commandNotBuilt("runAppStatus"); }

} // namespace quarry
