#pragma once

#include "QuarryCore/JSON/Enum.h"

namespace quarry {

// Who drafted a monitor. "groq" is the maker's fast reply service, not the Grok CLI.
QY_ENUM(MonitorDraftSource, (groq, "groq"), (deterministic, "deterministic"))

} // namespace quarry
