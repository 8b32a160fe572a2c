#pragma once

namespace quarry {

// The log category of the work the app does without its window.
inline constexpr const char* backgroundLogCategory = "background";

} // namespace quarry
