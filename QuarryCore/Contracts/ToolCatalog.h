#pragma once

#include <set>
#include <string>
#include <vector>

#include "QuarryCore/Contracts/ToolSpec.h"

namespace quarry::ToolCatalog {

// Every catalogued agent tool, in the order agents see them; built once, then read-only.
const std::vector<ToolSpec>& milestone1Tools();

// The names of the tools that are served.
const std::set<std::string>& implementedToolNames();

} // namespace quarry::ToolCatalog
