#pragma once

#include <vector>

#include "Quarry/Platform/Clock.h"
#include "Quarry/Platform/NotificationCenter.h"
#include "QuarryCore/Monitor/MonitorFailureNotificationDecision.h"
#include "QuarryCore/Monitor/MonitorNotification.h"
#include "QuarryCore/Monitor/MonitorNotificationDecision.h"

namespace quarry {

class GrokHealth;

// The notice of a scheduled run that caught new leads: "1 new lead on X" / "<n> new leads on X",
// "<monitor> caught someone|people worth replying to.", with the scheduler's id, in the
// monitor's group and without actions.
NotificationRequest scheduledNewLeadRequest(const MonitorNotification& notification);

// Tells the user of the new leads of a windowless pass, one notification per decision in order,
// when they allow notifications; otherwise logs that the decisions were skipped.
void postNewLeadNotifications(const std::vector<MonitorNotificationDecision>& decisions,
                              NotificationCenter& center);

// The same for failure notices; each notice shown (or refused by the centre) is recorded in the
// Grok health state, so that the scheduler does not raise it again on the next pass.
void postFailureNotifications(const std::vector<MonitorFailureNotificationDecision>& decisions,
                              NotificationCenter& center, GrokHealth& health, const Clock& clock);

} // namespace quarry
