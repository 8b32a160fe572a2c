#pragma once

#include "QuarryCore/JSON/Enum.h"

namespace quarry {

// Whether a surface has a job running now, a finished result not yet seen, or neither.
QY_ENUM(SurfaceLivenessState, (running, "running"), (unread, "unread"), (idle, "idle"))

} // namespace quarry
