#pragma once

#include <optional>
#include <string>
#include <string_view>

// Standard Base64 (RFC 4648 alphabet with "+" and "/", "=" padding, no line breaks).
namespace quarry::Base64 {

std::string encode(std::string_view bytes);
// Strict: none for any character outside the alphabet (white space and the URL-safe "-" and
// "_" included), a length that is not a multiple of 4, or misplaced padding.
std::optional<std::string> decode(std::string_view text);

} // namespace quarry::Base64
