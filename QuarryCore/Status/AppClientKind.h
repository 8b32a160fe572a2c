#pragma once

#include "QuarryCore/JSON/Enum.h"

namespace quarry {

// Which kind of client of the product is running.
QY_ENUM(AppClientKind, (macApp, "mac_app"), (cli, "cli"), (mcp, "mcp"), (test, "test"))

} // namespace quarry
