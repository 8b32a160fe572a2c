#pragma once

namespace quarry {

// Opens the user's terminal emulator: the program $TERMINAL names when it is one, else the
// desktop's default terminal; false when none could be started.
bool openTerminalEmulator();

} // namespace quarry
