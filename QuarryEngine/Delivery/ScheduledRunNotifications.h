#pragma once

#include <vector>

#include "QuarryCore/Monitor/MonitorFailureNotificationDecision.h"
#include "QuarryCore/Monitor/MonitorNotification.h"
#include "QuarryCore/Monitor/MonitorNotificationDecision.h"
#include "QuarryEngine/Mail/LeadMailOutbox.h"
#include "QuarryEngine/Platform/NotificationCenter.h"

namespace quarry {

class GrokHealth;

// The notice of a scheduled run that caught new leads: "1 new lead on X" / "<n> new leads on X",
// "<monitor> caught someone|people worth replying to.", with the scheduler's id, in the
// monitor's group and without actions.
NotificationRequest scheduledNewLeadRequest(const MonitorNotification& notification);

// The notice that lead e-mail began to fail: what the server said and how many leads wait for
// the next e-mail that goes out. Without actions: the settings card says the rest.
NotificationRequest mailFailureRequest(const LeadMailOutboxState& state, Timestamp now);

// Tells the user, when they allow notifications, that sending lead e-mail fails: once for each
// run of failures, whichever pass met it first. Answers how many notices the centre took.
std::size_t postMailFailureNotice(const LeadMailOutbox& outbox, NotificationCenter& center,
                                  Timestamp now);

// Tells the user of the new leads of a scheduled pass, one notification per decision in order,
// when they allow notifications; otherwise logs that the decisions were skipped. Answers how many
// notices the centre took.
std::size_t postNewLeadNotifications(const std::vector<MonitorNotificationDecision>& decisions,
                                     NotificationCenter& center);

// The same for failure notices; each notice shown (or refused by the centre) is recorded in the
// Grok health state at `now`, so that the scheduler does not raise it again on the next pass.
// Answers how many notices the centre took.
std::size_t
postFailureNotifications(const std::vector<MonitorFailureNotificationDecision>& decisions,
                         NotificationCenter& center, GrokHealth& health, Timestamp now);

} // namespace quarry
