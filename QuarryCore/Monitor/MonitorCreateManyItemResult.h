#pragma once

#include <cstdint>
#include <optional>

#include "QuarryCore/Error/ErrorEnvelope.h"
#include "QuarryCore/JSON/Record.h"
#include "QuarryCore/Monitor/MonitorMutationResult.h"
#include "QuarryCore/Monitor/MonitorValidateResult.h"

namespace quarry {

// What one monitor of a batch create came to.
struct MonitorCreateManyItemResult {
    // Position in the request's monitors, from 0.
    std::int64_t index;
    bool ok;
    // The create result, or a dry run's preview; absent when validation blocked the monitor.
    std::optional<MonitorMutationResult> result;
    std::optional<MonitorValidateResult> validation;
    std::optional<ErrorEnvelope> error;

    bool operator==(const MonitorCreateManyItemResult&) const = default;
};
QY_RECORD(MonitorCreateManyItemResult, index, ok, result, validation, error)

} // namespace quarry
