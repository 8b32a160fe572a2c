#pragma once

#include <optional>

#include "QuarryCore/JSON/Record.h"
#include "QuarryCore/Monitor/MonitorFailureNotification.h"
#include "QuarryCore/Monitor/MonitorNotificationSuppression.h"

namespace quarry {

// Whether a failed run or a paused scheduling pass raises a notice: the notice when it does,
// the reason for holding it back when it does not.
struct MonitorFailureNotificationDecision {
    bool shouldNotify = false;
    std::optional<MonitorFailureNotification> notification;
    std::optional<MonitorNotificationSuppression> suppression;

    bool operator==(const MonitorFailureNotificationDecision&) const = default;
};
QY_RECORD(MonitorFailureNotificationDecision, shouldNotify, notification, suppression)

} // namespace quarry
