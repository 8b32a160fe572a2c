#pragma once

#include "QuarryCore/JSON/Enum.h"

namespace quarry {

// How a tool is driven; only headless tools are probed by the detector.
QY_ENUM(DriverKind, (headlessCLI, "headless_cli"), (manualPaste, "manual_paste"))

} // namespace quarry
