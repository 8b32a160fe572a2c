#pragma once

#include "QuarryCore/JSON/Enum.h"

namespace quarry {

// How a monitor run stands or ended. `queued` and `partial` are read and written like the
// others, but nothing assigns them today.
QY_ENUM(MonitorRunStatus, (queued, "queued"), (running, "running"), (succeeded, "succeeded"),
        (failed, "failed"), (partial, "partial"))

} // namespace quarry
