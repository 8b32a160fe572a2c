#pragma once

#include <optional>

#include "QuarryCore/Error/ErrorEnvelope.h"
#include "QuarryCore/JSON/Record.h"
#include "QuarryCore/Monitor/Monitor.h"

namespace quarry {

// The outcome of deleting a monitor. An id nobody has is `deleted` false with neither monitor
// nor error; callers that need an error for it make one.
struct MonitorDeleteResult {
    // A saved monitor had the id and its removal was saved.
    bool deleted;
    // The removed monitor, as it was stored.
    std::optional<Monitor> monitor;
    // The store's save failure.
    std::optional<ErrorEnvelope> error;

    bool operator==(const MonitorDeleteResult&) const = default;
};
QY_RECORD(MonitorDeleteResult, deleted, monitor, error)

} // namespace quarry
