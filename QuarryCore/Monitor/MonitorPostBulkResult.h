#pragma once

#include <optional>
#include <vector>

#include "QuarryCore/Error/ErrorEnvelope.h"
#include "QuarryCore/JSON/Record.h"
#include "QuarryCore/Monitor/MonitorFeedItem.h"

namespace quarry {

// Starring, hiding or unhiding a list of caught posts one after another.
struct MonitorPostBulkResult {
    // The entries changed, in the order of the ids, up to the first failure.
    std::vector<MonitorFeedItem> posts;
    // What stopped the list: a save failure, or POST_NOT_FOUND for an unknown id.
    std::optional<ErrorEnvelope> error;

    bool operator==(const MonitorPostBulkResult&) const = default;
};
QY_RECORD(MonitorPostBulkResult, posts, error)

} // namespace quarry
