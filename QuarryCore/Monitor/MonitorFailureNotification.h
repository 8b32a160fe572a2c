#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "QuarryCore/JSON/Record.h"

namespace quarry {

// One notice for the user that a monitor run failed, or that every monitor is paused. Its
// identity is `id`.
struct MonitorFailureNotification {
    std::string id;
    std::optional<std::string> monitorId;
    std::string monitorName;
    std::string title;
    std::string body;
    bool quotaBlocked = false;
    Timestamp createdAt;

    // The notice about one monitor's failed run. `errorMessage` is the run's error message
    // (none when the run recorded no error); `quotaLike` says that error reads as exhausted Grok
    // credits.
    static MonitorFailureNotification monitorNotice(const std::string& monitorId,
                                                    const std::string& monitorName,
                                                    const std::optional<std::string>& errorMessage,
                                                    bool quotaLike, Timestamp createdAt);

    // The notice about all monitors when the Grok health gate refuses a scheduling pass.
    static MonitorFailureNotification
    pausedMonitorsNotice(const std::optional<std::string>& gateReason, bool quotaBlocked,
                         Timestamp createdAt);

    // Seconds since 1970 rounded to the nearest whole second, halves away from zero: the
    // suffix that makes a notice id unique per monitor and second.
    static std::int64_t idSeconds(Timestamp at);

    bool operator==(const MonitorFailureNotification&) const = default;
};
QY_RECORD(MonitorFailureNotification, id, monitorId, monitorName, title, body, quotaBlocked,
          createdAt)

} // namespace quarry
