#pragma once

#include <optional>

#include "QuarryCore/Error/ErrorEnvelope.h"
#include "QuarryCore/JSON/Record.h"
#include "QuarryCore/Monitor/MonitorFeedItem.h"

namespace quarry {

// The result of starring, hiding or unhiding one caught post. Neither field is set when no
// caught post has the id.
struct MonitorPostMutationResult {
    std::optional<MonitorFeedItem> post;
    // The store's save failure.
    std::optional<ErrorEnvelope> error;

    bool operator==(const MonitorPostMutationResult&) const = default;
};
QY_RECORD(MonitorPostMutationResult, post, error)

} // namespace quarry
