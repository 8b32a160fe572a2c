#pragma once

#include "QuarryCore/JSON/Enum.h"

namespace quarry {

// The judge service's queue a batch asks for: a fresh run's first batch goes fast.
QY_ENUM(JudgeWorkerPriority, (fast, "fast"), (slow, "slow"))

} // namespace quarry
