/*
 * Builds the user's notices about one failed monitor run or about all monitors being paused. Both
 * end their id with the creation time in whole seconds, so two notices on the same subject whose
 * times round alike share an id. The paused notice has no monitor id and puts "fleet" in its
 * place.
 */
#include "QuarryCore/Monitor/MonitorFailureNotification.h"

namespace quarry {

std::int64_t MonitorFailureNotification::idSeconds(Timestamp at) {
    constexpr std::int64_t perSecond = 1000000;
    const std::int64_t us = at.microsecondsSince1970();
    std::int64_t seconds = us / perSecond;
    const std::int64_t rest = us % perSecond;
    // Division truncates toward zero and the remainder keeps the sign, so each direction needs its
    // own step: 1,500,000 gives 1 and 500,000, hence 2; -1,500,000 gives -1 and -500,000, hence
    // -2.
    if (rest >= perSecond / 2)
        ++seconds;
    else if (rest <= -perSecond / 2)
        --seconds;
    return seconds;
}

MonitorFailureNotification MonitorFailureNotification::monitorNotice(
    const std::string& monitorId, const std::string& monitorName,
    const std::optional<std::string>& errorMessage, bool quotaLike, Timestamp createdAt) {
    // Without an error message the quota flag is ignored and the general failure wording is used.
    const bool quota = errorMessage.has_value() && quotaLike;
    const std::string message = errorMessage.value_or("Monitor run failed.");
    MonitorFailureNotification notice;
    notice.id = "monitor-failure:" + monitorId + ":" + std::to_string(idSeconds(createdAt));
    notice.monitorId = monitorId;
    notice.monitorName = monitorName;
    notice.title = quota ? "Quarry paused \u2014 Grok credits" : "Quarry monitor run failed";
    notice.body = monitorName + (quota ? " could not run: " : " did not finish: ") + message;
    notice.quotaBlocked = quota;
    notice.createdAt = createdAt;
    return notice;
}

MonitorFailureNotification
MonitorFailureNotification::pausedMonitorsNotice(const std::optional<std::string>& gateReason,
                                                 bool quotaBlocked, Timestamp createdAt) {
    MonitorFailureNotification notice;
    notice.id = "monitor-failure:fleet:" + std::to_string(idSeconds(createdAt));
    notice.monitorName = "All monitors";
    notice.title =
        quotaBlocked ? "Quarry paused \u2014 Grok credits exhausted" : "Quarry monitors paused";
    notice.body = gateReason.value_or("Monitors paused until Grok is available.");
    notice.quotaBlocked = quotaBlocked;
    notice.createdAt = createdAt;
    return notice;
}

} // namespace quarry
