#pragma once

#include <string>
#include <string_view>

// Percent-encoding of URL parts (RFC 3986), byte by byte, upper-case hex digits.
namespace quarry::PercentEncoding {

// Text that stands as one path segment: everything but the unreserved characters and
// "!$&'()*+,;=:@" is encoded, so "/", "?", "#" and "%" always are.
std::string pathSegment(std::string_view text);

// Text that stands as one query value: the query characters that would split a value ("&",
// "=", "?", "+", "#") are encoded too.
std::string queryValue(std::string_view text);

} // namespace quarry::PercentEncoding
