#pragma once

#include <optional>
#include <string>

#include "QuarryCore/Error/ErrorEnvelope.h"
#include "QuarryCore/JSON/Record.h"
#include "QuarryCore/Monitor/MonitorValidateResult.h"

namespace quarry {

// The answer of an operator suggestion.
struct MonitorOperatorSuggestResult {
    bool success;
    // May come with an error too: the composer's local fallback query.
    std::optional<std::string> operators;
    std::optional<std::string> rawAnswer;
    std::optional<ErrorEnvelope> error;
    // On success, the validation of the monitor the query would make; on a refusal, the
    // validation that refused it.
    std::optional<MonitorValidateResult> validation;

    bool operator==(const MonitorOperatorSuggestResult&) const = default;
};
QY_RECORD(MonitorOperatorSuggestResult, success, operators, rawAnswer, error, validation)

} // namespace quarry
