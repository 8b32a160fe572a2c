#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include "QuarryCore/Digest/LeadDigestLead.h"
#include "QuarryCore/Monitor/Monitor.h"
#include "QuarryCore/Monitor/ScheduledMonitorRun.h"
#include "QuarryEngine/Mail/LeadMailOutbox.h"
#include "QuarryEngine/Platform/UserDefaults.h"

namespace quarry {

class LeadMailRoad;

// The instant lead e-mails: one e-mail per finished run of an "instant" monitor that caught
// strong new posts. A lead whose e-mail failed stays owed in the mail outbox and goes out with the
// next e-mail sent, all owed leads in one. Runs and passes may end at once, in this process or
// others; each e-mail's leads are claimed in the user defaults (compare-and-set under the file's
// lock) before it is sent, so that each lead is e-mailed once, and a send that fails keeps its
// claim, its leads owed instead.
struct InstantLeadMail {
    // The leads of the instant e-mails sent (or being sent) lately: a JSON object of post ids to
    // the RFC 3339 moment each was claimed, kept for a week.
    static constexpr const char* claimsKey = "email.instantLeads";
    static constexpr double claimMemorySeconds = 7 * 86400;
    static constexpr std::size_t claimMemoryCap = 5000;

    // Sends the e-mails of `runs` over `road`, with the leads the outbox owes. `monitors` names
    // each run's monitor and says whether it e-mails at once.
    static void deliver(const std::vector<ScheduledMonitorRun>& runs,
                        const std::vector<Monitor>& monitors, const LeadMailRoad& road,
                        const LeadMailOutbox& outbox, UserDefaults& defaults, Timestamp now);

    // Claims the leads that no pass has claimed in the last week, and gives back the claim of
    // those whose e-mail failed. The claimed ones come back (none when every one was claimed
    // already, or when the claim could not be stored).
    static std::vector<LeadDigestLead>
    claim(UserDefaults& defaults, const std::vector<LeadDigestLead>& leads, Timestamp now);
    static void release(UserDefaults& defaults, const std::vector<LeadDigestLead>& leads);
};

} // namespace quarry
