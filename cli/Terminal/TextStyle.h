#pragma once

#include <string_view>

namespace quarry {

// The few looks a listing gives its cells on a colour terminal.
enum class TextStyle { plain, dim, bold, green, yellow, red, cyan };

/// The SGR sequence that starts `style` ("" for plain).
std::string_view textStyleStart(TextStyle style);
inline constexpr std::string_view textStyleEnd = "\x1b[0m";

} // namespace quarry
