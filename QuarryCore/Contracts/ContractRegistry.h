#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "QuarryCore/Contracts/ErrorSpec.h"

namespace quarry::ContractRegistry {

inline constexpr std::string_view contractVersion = "1.0.0";
inline constexpr std::string_view binaryVersion = "0.1.0";

// The error catalogue in catalogue order.
const std::vector<ErrorSpec>& errors();

// The first row whose code equals `code` exactly (no trimming, no case folding).
std::optional<ErrorSpec> error(std::string_view code);

} // namespace quarry::ContractRegistry
