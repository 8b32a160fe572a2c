#pragma once

#include "QuarryCore/JSON/Enum.h"

namespace quarry {

// The strength a caught post keeps; a judged-out post is never caught.
QY_ENUM(MatchStrength, (strong, "strong"), (weak, "weak"))

} // namespace quarry
