#pragma once

#include <optional>
#include <string>

namespace quarry {

// Asks the runtime to start, or reuse, the resident warm worker of a conversation key.
struct GrokWarmRequest {
    std::string contextId;
    std::string model;
    std::optional<std::string> workingDir;
    bool reset = false;

    bool operator==(const GrokWarmRequest&) const = default;
};

} // namespace quarry
