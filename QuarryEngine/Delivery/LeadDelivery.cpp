/*
 * Turns the decisions and runs of one scheduled pass into notices, webhook posts and mail, and
 * counts the outcome. Lead notices go first because their count feeds the pass message; failure
 * notices, the runs' new leads and the digest follow. The given result is altered only in its
 * message, and only when the pass had runs. The two text helpers just format counts already
 * gathered.
 */
#include "QuarryEngine/Delivery/LeadDelivery.h"

#include <algorithm>

#include "QuarryEngine/Backend/MonitorService.h"
#include "QuarryEngine/Backend/QuarryBackend.h"
#include "QuarryEngine/Delivery/LeadEmailDelivery.h"
#include "QuarryEngine/Delivery/ScheduledRunNotifications.h"
#include "QuarryEngine/Mail/LeadMailOutbox.h"
#include "QuarryEngine/Platform/QuarryPaths.h"
#include "QuarryEngine/Run/NewLeadDelivery.h"

namespace quarry {

LeadDeliveryOutcome LeadDelivery::deliver(MonitorScheduleResult& result,
                                          const QuarryBackend& backend, NotificationCenter& center,
                                          UserDefaults& defaults, GrokHealth& health,
                                          Timestamp now) {
    std::vector<MonitorNotificationDecision> leads;
    for (const auto& decision : result.notifications)
        if (decision.shouldNotify) leads.push_back(decision);
    std::vector<MonitorFailureNotificationDecision> failures;
    for (const auto& decision : result.failureNotifications)
        if (decision.shouldNotify) failures.push_back(decision);

    // Decisions without a notification or without new posts are still handed on for posting, but
    // do not count as due.
    std::size_t due = 0;
    for (const auto& decision : leads)
        if (decision.notification && decision.notification->newPosts >= 1) ++due;

    LeadDeliveryOutcome outcome;
    outcome.leadNotices = postNewLeadNotifications(leads, center);
    // The subtraction is unsigned, so it is capped: 3 due and 2 shown gives 1, while 1 due and 2
    // shown gives 0 and not a huge number.
    outcome.leadNoticesNotDelivered = due - std::min(due, outcome.leadNotices);
    // A pass's summary says what reached the user.
    if (!result.runs.empty()) result.message = passMessage(result, outcome);
    outcome.failureNotices = postFailureNotifications(failures, center, health, now);
    outcome.webhook =
        NewLeadDelivery::deliver(result.runs, backend.monitors().monitorList().monitors,
                                 backend.environment(), defaults, now);
    LeadEmailDelivery::sendDigestIfDue(backend, defaults, now);
    // Comes last so that a failure the digest has just recorded in the outbox can be reported by
    // this same pass.
    outcome.mailFailureNotices = postMailFailureNotice(
        LeadMailOutbox(QuarryPaths::support(backend.environment())), center, now);
    return outcome;
}

std::string LeadDelivery::passMessage(const MonitorScheduleResult& result,
                                      const LeadDeliveryOutcome& outcome) {
    const auto fired = result.runs.size();
    const auto shown = outcome.leadNotices;
    // One run, two notices shown and one not delivered reads "fired 1 due monitor; 2 notifications
    // (1 not delivered)". Zero takes the plural.
    std::string text = "fired " + std::to_string(fired) + " due monitor" + (fired == 1 ? "" : "s") +
                       "; " + std::to_string(shown) + " notification" + (shown == 1 ? "" : "s");
    if (outcome.leadNoticesNotDelivered > 0)
        text += " (" + std::to_string(outcome.leadNoticesNotDelivered) + " not delivered)";
    return text;
}

std::string LeadDelivery::summaryLine(const MonitorScheduleResult& result,
                                      const LeadDeliveryOutcome& outcome) {
    // Here failures counts the failure notices posted, not the runs that failed; undelivered lead
    // notices and the mail failure notice are left out.
    return "fire-due done: fired=" + std::to_string(result.runs.size()) +
           " notified=" + std::to_string(outcome.leadNotices) +
           " failures=" + std::to_string(outcome.failureNotices);
}

} // namespace quarry
