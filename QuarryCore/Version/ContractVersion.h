#pragma once

#include <string_view>

namespace quarry::ContractVersion {

// The version stamped on every contract document; kept apart so that the help and error texts
// can carry it without depending on the whole contract registry.
inline constexpr std::string_view current = "1.0.0";

} // namespace quarry::ContractVersion
