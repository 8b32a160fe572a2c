#include "QuarryCore/Monitor/MonitorNotification.h"

namespace quarry {

std::string MonitorNotification::noticeId(const std::string& monitorId, Timestamp decidedAt) {
    // Whole microseconds, rounded half away from zero, so no floating point is involved.
    std::int64_t us = decidedAt.microsecondsSince1970();
    std::int64_t seconds = us >= 0 ? (us + 500000) / 1000000 : -((-us + 500000) / 1000000);
    return "monitor-notification:" + monitorId + ":" + std::to_string(seconds);
}

} // namespace quarry
