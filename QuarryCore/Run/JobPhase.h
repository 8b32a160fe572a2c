#pragma once

#include <cstddef>

#include "QuarryCore/JSON/Enum.h"

namespace quarry {

// The phase of a refresh job. The order is part of the contract: a phase is live while it comes
// at or before `ranking`.
QY_ENUM(JobPhase, (queued, "queued"), (contacting, "contacting"), (searching, "searching"),
        (ranking, "ranking"), (done, "done"), (doneWithWarnings, "doneWithWarnings"),
        (failed, "failed"), (cancelled, "cancelled"), (superseded, "superseded"))

// The job has not ended.
constexpr bool isLive(JobPhase phase) {
    return static_cast<std::size_t>(phase) <= static_cast<std::size_t>(JobPhase::ranking);
}

// The job holds a run slot.
constexpr bool isRunning(JobPhase phase) {
    return phase == JobPhase::contacting || phase == JobPhase::searching ||
           phase == JobPhase::ranking;
}

} // namespace quarry
