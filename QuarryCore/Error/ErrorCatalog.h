#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "QuarryCore/Error/ErrorSpec.h"

namespace quarry::ErrorCatalog {

// Every catalogued error code with its advice, in catalogue order; built once, then read-only.
const std::vector<ErrorSpec>& milestone1Errors();

// The first row whose code equals `code` exactly (no trimming, no case folding).
std::optional<ErrorSpec> find(std::string_view code);

} // namespace quarry::ErrorCatalog
