#pragma once

#include "Quarry/Platform/Clock.h"
#include "Quarry/Platform/UserDefaults.h"
#include "QuarryCore/Monitor/MonitorScheduleResult.h"

namespace quarry {

class LeadMailRoad;
class QuarryBackend;

// The lead e-mails of a windowless pass: one e-mail per run of an "instant" monitor that caught
// strong new posts, then the daily digest of the "digest" monitors.
struct LeadEmailDelivery {
    // When the last accepted digest was sent: the start of that local day, and the moment.
    static constexpr const char* lastDigestDayKey = "email.lastDigestDay";
    static constexpr const char* lastDigestAtKey = "email.lastDigestAt";
    // The local hour from which a pass sends the day's digest.
    static constexpr int digestHour = 8;

    // Takes the effective mail road (the e-mail service when one is configured, else the
    // user's own mail server); with neither, sends nothing at all.
    static void deliverLeadEmails(const MonitorScheduleResult& result, const QuarryBackend& backend,
                                  UserDefaults& defaults, const Clock& clock);

    // Sends the digest of everything caught since the last accepted one, once a local day from
    // 08:00; the day is recorded only when the road delivered it, so a refused digest is
    // retried by the next pass with the same window.
    static void sendDailyDigestIfDue(const QuarryBackend& backend, const LeadMailRoad& road,
                                     UserDefaults& defaults, const Clock& clock);
};

} // namespace quarry
