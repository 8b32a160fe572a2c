#pragma once

#include <optional>
#include <string>

#include "QuarryCore/JSON/Record.h"

namespace quarry {

// One row of the error catalogue: a code with its recovery advice.
struct ErrorSpec {
    std::string code;
    std::string messageTemplate;
    std::string agentAction;
    std::optional<std::string> fixCommand;
    bool requiresManual;
    bool retryable;
    std::optional<std::string> helpRef;

    const std::string& id() const { return code; }
    bool operator==(const ErrorSpec&) const = default;
};
QY_RECORD(ErrorSpec, code, messageTemplate, agentAction, fixCommand, requiresManual, retryable,
          helpRef)

} // namespace quarry
