#pragma once

#include <optional>
#include <string>
#include <vector>

#include "QuarryCore/JSON/Record.h"
#include "QuarryCore/Monitor/MonitorNotification.h"
#include "QuarryCore/Monitor/MonitorNotificationSuppression.h"

namespace quarry {

// Whether to tell the user about one monitor's run. The fields are not checked against each
// other; readers use each by itself.
struct MonitorNotificationDecision {
    bool shouldNotify;
    std::string monitorId;
    // The run's new caught posts, in run order; empty when not notifying.
    std::vector<std::string> postIds;
    std::optional<MonitorNotificationSuppression> suppression;
    std::optional<MonitorNotification> notification;

    bool operator==(const MonitorNotificationDecision&) const = default;
};
QY_RECORD(MonitorNotificationDecision, shouldNotify, monitorId, postIds, suppression, notification)

} // namespace quarry
