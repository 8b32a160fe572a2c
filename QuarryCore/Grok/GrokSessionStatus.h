#pragma once

#include "QuarryCore/JSON/Enum.h"

namespace quarry {

// Only an active session is ever continued; stale is read but never written.
QY_ENUM(GrokSessionStatus, (active, "active"), (stale, "stale"), (invalidated, "invalidated"))

} // namespace quarry
