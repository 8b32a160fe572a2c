#pragma once

namespace quarry {

// The log category of the work done without a window: the scheduled passes of either runner and
// what they deliver.
inline constexpr const char* backgroundLogCategory = "background";

} // namespace quarry
