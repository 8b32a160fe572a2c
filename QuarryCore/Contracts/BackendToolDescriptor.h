#pragma once

#include <string>
#include <vector>

#include "QuarryCore/JSON/Record.h"

namespace quarry {

// One top-level argument of a backend tool descriptor.
struct BackendToolParameter {
    std::string name;
    std::string type;
    std::string summary;
    bool required = false;
    bool operator==(const BackendToolParameter&) const = default;
};
QY_RECORD(BackendToolParameter, name, type, summary, required)

// A flat description of one implemented tool, for the front ends.
struct BackendToolDescriptor {
    using Parameter = BackendToolParameter;

    std::string name;
    std::string summary;
    std::vector<Parameter> params;
    bool operator==(const BackendToolDescriptor&) const = default;
};
QY_RECORD(BackendToolDescriptor, name, summary, params)

} // namespace quarry
