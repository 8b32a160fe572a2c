#pragma once

#include <optional>
#include <string_view>

namespace quarry {

// How urgently an offered update asks to be installed; it sets how long a postponement holds.
enum class UpdatePriority { normal, important, critical };

std::string_view rawValue(UpdatePriority priority);
std::optional<UpdatePriority> updatePriorityFromRaw(std::string_view raw);

} // namespace quarry
