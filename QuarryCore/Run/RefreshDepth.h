#pragma once

#include "QuarryCore/JSON/Enum.h"

namespace quarry {

// How thoroughly a surface is refreshed.
QY_ENUM(RefreshDepth, (quick, "quick"), (deep, "deep"))

} // namespace quarry
