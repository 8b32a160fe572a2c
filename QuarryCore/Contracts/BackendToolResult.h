#pragma once

#include <optional>
#include <string>

#include "QuarryCore/Error/ErrorEnvelope.h"

namespace quarry {

// The answer of a backend operation: a line for people, the structured result as JSON text
// (compared as text) and the failure. It has no JSON form of its own.
struct BackendToolResult {
    std::string summary;
    std::optional<std::string> structuredJSON;
    bool isError = false;
    std::optional<ErrorEnvelope> error;
    bool operator==(const BackendToolResult&) const = default;
};

} // namespace quarry
