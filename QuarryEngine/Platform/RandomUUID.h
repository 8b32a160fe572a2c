#pragma once

#include <string>

namespace quarry {

// A fresh version-4 UUID in its standard 36-character text form, upper-case hexadecimal, from
// the system's secure random source.
std::string randomUUIDString();

} // namespace quarry
