#pragma once

namespace quarry {

// The log category of the window's own failures that no screen has a place for.
inline constexpr const char* appLogCategory = "app";

} // namespace quarry
