#pragma once

#include <string_view>

#include <boost/json/value.hpp>

namespace quarry::json {

// Nesting deeper than this is refused, so hostile input cannot exhaust the stack.
inline constexpr std::size_t maxParseDepth = 128;

// Parses one complete JSON text into a tree. Doubles are read with correct rounding; numbers
// outside the double range, invalid UTF-8, comments, trailing commas and trailing text are
// refused. A repeated key keeps its last value. Throws DecodeError.
boost::json::value parse(std::string_view text);

} // namespace quarry::json
