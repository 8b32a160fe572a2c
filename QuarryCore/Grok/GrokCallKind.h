#pragma once

#include "QuarryCore/JSON/Enum.h"

namespace quarry {

// The purpose under which one Grok call is counted in the health counters.
QY_ENUM(GrokCallKind, (search, "search"), (judge, "judge"), (compose, "compose"), (draft, "draft"),
        (voice, "voice"), (ask, "ask"), (warm, "warm"), (liveness, "liveness"), (other, "other"))

} // namespace quarry
