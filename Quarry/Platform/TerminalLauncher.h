#pragma once

#include "QuarryCore/Environment/QuarryEnvironment.h"

namespace quarry {

// Opens the user's terminal emulator: the program the environment's TERMINAL names when it is
// one, else the desktop's default terminal, each found on the environment's PATH; false when
// none could be started.
bool openTerminalEmulator(const QuarryEnvironment& environment);

} // namespace quarry
