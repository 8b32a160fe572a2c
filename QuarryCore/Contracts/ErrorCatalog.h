#pragma once

#include <vector>

#include "QuarryCore/Contracts/ErrorSpec.h"

namespace quarry::ErrorCatalog {

// Every catalogued error code with its advice, in catalogue order; built once, then read-only.
const std::vector<ErrorSpec>& milestone1Errors();

} // namespace quarry::ErrorCatalog
