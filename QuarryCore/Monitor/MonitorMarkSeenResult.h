#pragma once

#include <optional>
#include <vector>

#include "QuarryCore/Error/ErrorEnvelope.h"
#include "QuarryCore/JSON/Record.h"
#include "QuarryCore/Monitor/MonitorFeedItem.h"

namespace quarry {

// Marking caught posts seen. Ids that match nothing are skipped.
struct MonitorMarkSeenResult {
    // Empty when saving failed.
    std::vector<MonitorFeedItem> posts;
    std::optional<ErrorEnvelope> error;

    bool operator==(const MonitorMarkSeenResult&) const = default;
};
QY_RECORD(MonitorMarkSeenResult, posts, error)

} // namespace quarry
