#pragma once

#include <string>

#include "QuarryCore/JSON/Record.h"
#include "QuarryCore/Setup/ToolInvocation.h"

namespace quarry {

// What the user's login shell answered when asked for a tool's command name.
struct ToolResolution {
    ToolInvocation invocation;
    // The raw `command -v` text; may be empty.
    std::string rawCommandV;
    // True when that text is not an absolute path (an alias or shell function).
    bool isAmbiguous = false;
    bool operator==(const ToolResolution&) const = default;
};
QY_RECORD(ToolResolution, invocation, rawCommandV, isAmbiguous)

} // namespace quarry
