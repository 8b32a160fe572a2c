#pragma once

#include <string>

namespace quarry {

// Why a lead filter could not be read: the first word it does not accept, in a message that
// the front ends report as a usage error.
struct FilterParseError {
    std::string message;

    bool operator==(const FilterParseError&) const = default;
};

} // namespace quarry
