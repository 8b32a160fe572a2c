#include "QuarryEngine/Delivery/ScheduledRunNotifications.h"

#include "QuarryEngine/Delivery/DeliveryLog.h"

#include <string>

#include "QuarryEngine/Grok/GrokHealth.h"
#include "QuarryEngine/Platform/QYLog.h"

namespace quarry {

namespace {

std::string skippedLine(std::size_t count) {
    return "notifications not authorized — skipping " + std::to_string(count);
}

// A refused delivery is not retried (the next decision still goes out), but it is logged: the
// user who saw no notice can then learn why.
bool deliver(NotificationCenter& center, const NotificationRequest& request) {
    if (auto refused = center.add(request)) {
        QYLog::shared().log(backgroundLogCategory,
                            "notification " + request.id + " not delivered: " + *refused);
        return false;
    }
    return true;
}

} // namespace

NotificationRequest scheduledNewLeadRequest(const MonitorNotification& notification) {
    const bool one = notification.newPosts == 1;
    return {notification.id,
            one ? "1 new lead on X" : std::to_string(notification.newPosts) + " new leads on X",
            notification.monitorName + " caught " + (one ? "someone" : "people") +
                " worth replying to.",
            // The app's own keys and label: a server that activates the app for a notice that
            // outlived this pass hands the app the same action its own notices carry.
            {{"default", "Open"}, {"open", "Open"}},
            "monitor:" + notification.monitorId,
            notification.monitorId};
}

NotificationRequest mailFailureRequest(const LeadMailOutboxState& state, Timestamp now) {
    const auto owed = state.owed.size();
    std::string body =
        "Quarry could not send lead e-mail: " + state.lastFailure.value_or("not delivered");
    if (!body.ends_with('.')) body += '.';
    if (owed > 0)
        body += owed == 1 ? " 1 lead waits for the next e-mail that can be sent."
                          : " " + std::to_string(owed) +
                                " leads wait for the next e-mail that can be sent.";
    else
        body += " The next background run tries again.";
    return {"mail-failure:" + std::to_string(now.floorSeconds()),
            "Lead e-mail is failing",
            std::move(body),
            {},
            "mail-failure"};
}

std::size_t postMailFailureNotice(const LeadMailOutbox& outbox, NotificationCenter& center,
                                  Timestamp now) {
    if (!outbox.state().lastFailure) return 0;
    // Claimed only when it can be told: a user who allows notices later still hears of it.
    if (center.authorizationStatus() != NotificationAuthorization::authorized) return 0;
    const auto claimed = outbox.claimFailureNotice(now);
    if (!claimed) return 0;
    return deliver(center, mailFailureRequest(*claimed, now)) ? 1 : 0;
}

std::size_t postNewLeadNotifications(const std::vector<MonitorNotificationDecision>& decisions,
                                     NotificationCenter& center) {
    if (decisions.empty()) return 0;
    if (center.authorizationStatus() != NotificationAuthorization::authorized) {
        QYLog::shared().log(backgroundLogCategory, skippedLine(decisions.size()));
        return 0;
    }
    std::size_t shown = 0;
    for (const auto& decision : decisions) {
        if (!decision.notification || decision.notification->newPosts < 1) continue;
        auto request = scheduledNewLeadRequest(*decision.notification);
        // A notice of one lead opens that lead; of several, the monitor's feed.
        if (decision.notification->newPosts == 1 && decision.postIds.size() == 1)
            request.leadId = decision.postIds.front();
        shown += deliver(center, request);
    }
    return shown;
}

std::size_t
postFailureNotifications(const std::vector<MonitorFailureNotificationDecision>& decisions,
                         NotificationCenter& center, GrokHealth& health, Timestamp now) {
    if (decisions.empty()) return 0;
    if (center.authorizationStatus() != NotificationAuthorization::authorized) {
        QYLog::shared().log(backgroundLogCategory,
                            skippedLine(decisions.size()) + " failure alerts");
        return 0;
    }
    std::size_t shown = 0;
    for (const auto& decision : decisions) {
        if (!decision.notification) continue;
        const auto& notice = *decision.notification;
        shown += deliver(center, {notice.id, notice.title, notice.body});
        // Marked even when the centre refused it: the throttle is about telling, not showing.
        // An unreadable store is no failure of Grok's and keeps a throttle of its own.
        if (notice.id.starts_with("store-unreadable:")) continue;
        if (notice.quotaBlocked)
            health.markQuotaNotified(now);
        else
            health.markSustainedFailureNotified(now);
    }
    return shown;
}

} // namespace quarry
