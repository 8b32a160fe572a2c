#pragma once

#include <cstdint>
#include <string>

#include "QuarryCore/JSON/Record.h"

namespace quarry {

// One notice of new leads about one monitor's run; identified by `id`.
struct MonitorNotification {
    std::string id;
    std::string monitorId;
    std::string monitorName;
    std::int64_t newPosts;
    bool manual;
    Timestamp createdAt;

    // "monitor-notification:<monitorId>:<seconds>", the decision time rounded to the nearest
    // second. Two notices for one monitor within the same second share it.
    static std::string noticeId(const std::string& monitorId, Timestamp decidedAt);

    bool operator==(const MonitorNotification&) const = default;
};
QY_RECORD(MonitorNotification, id, monitorId, monitorName, newPosts, manual, createdAt)

} // namespace quarry
