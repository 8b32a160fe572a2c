#pragma once

#include <string_view>

namespace quarry {

// The one routing sentence that every help result and the hello document carry.
inline constexpr std::string_view helpRoutingLaw =
    "Product questions -> help(query/topic). Setup blockers -> doctor -> error_explain.";

} // namespace quarry
