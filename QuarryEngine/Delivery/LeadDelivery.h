#pragma once

#include <cstddef>
#include <string>

#include "QuarryCore/JSON/Timestamp.h"
#include "QuarryCore/Monitor/MonitorScheduleResult.h"
#include "QuarryEngine/Platform/NotificationCenter.h"
#include "QuarryEngine/Platform/UserDefaults.h"
#include "QuarryEngine/Webhook/LeadWebhook.h"

namespace quarry {

class GrokHealth;
class QuarryBackend;

// What one pass delivered.
struct LeadDeliveryOutcome {
    // Notices the centre took: of new leads, of failures.
    std::size_t leadNotices = 0;
    std::size_t failureNotices = 0;
    // Notices of new leads that were due and not shown: refused, failed or not allowed.
    std::size_t leadNoticesNotDelivered = 0;
    // The notice that lead e-mail began to fail (0 or 1).
    std::size_t mailFailureNotices = 0;
    LeadWebhookPassResult webhook;
};

// The one road by which a scheduled pass tells the user what it caught, whichever runner made
// the pass (the app's windowless pass or the command line's): the desktop notices of new leads
// and failures, the road of every run's new leads (instant e-mails and webhook posts,
// NewLeadDelivery), then the daily digest. The claims in the user defaults keep each lead
// e-mailed once and the digest once a day across runners.
// The result's message then counts the notices shown, not those decided on.
struct LeadDelivery {
    static LeadDeliveryOutcome deliver(MonitorScheduleResult& result, const QuarryBackend& backend,
                                       NotificationCenter& center, UserDefaults& defaults,
                                       GrokHealth& health, Timestamp now);

    // "fired <runs> due monitors; <shown> notifications", and "(<n> not delivered)" after it
    // when some were not shown.
    static std::string passMessage(const MonitorScheduleResult& result,
                                   const LeadDeliveryOutcome& outcome);

    // "fire-due done: fired=<runs> notified=<lead notices shown> failures=<failure notices shown>"
    static std::string summaryLine(const MonitorScheduleResult& result,
                                   const LeadDeliveryOutcome& outcome);
};

} // namespace quarry
