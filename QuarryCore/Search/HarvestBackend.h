#pragma once

#include "QuarryCore/JSON/Enum.h"

namespace quarry {

// The backend that serves one search; its raw value is what a result's `harvestBackend` holds.
QY_ENUM(HarvestBackend, (grok, "grok"), (xApi, "x-api"))

} // namespace quarry
