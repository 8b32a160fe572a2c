#pragma once

#include "QuarryCore/JSON/Enum.h"

namespace quarry {

// When harvests read X through its API instead of Grok.
QY_ENUM(XAPIMode, (disabled, "disabled"), (fallback, "fallback"), (always, "always"))

} // namespace quarry
