#pragma once

#include <cstddef>
#include <vector>

#include "QuarryCore/Digest/LeadDigestLead.h"
#include "QuarryEngine/Mail/InstantLeadMail.h"
#include "QuarryEngine/Platform/UserDefaults.h"

namespace quarry {

class LeadMailRoad;
class QuarryBackend;

// The daily digest of a scheduled pass, sent once a local day to the "digest" monitors' leads;
// passes may run at once, so the day's digest is claimed in the user defaults before it is sent.
// The instant e-mails go by the road every run takes (NewLeadDelivery, InstantLeadMail).
struct LeadEmailDelivery {
    // When the last accepted digest was sent: the start of that local day, and the moment.
    static constexpr const char* lastDigestDayKey = "email.lastDigestDay";
    static constexpr const char* lastDigestAtKey = "email.lastDigestAt";
    // When a pass claimed the day's digest; removed when it is done, sent or not.
    static constexpr const char* digestClaimKey = "email.digestClaimedAt";
    // How long a claim on the digest keeps other passes off: longer than a send can take, so
    // that only the claim of a pass that died while it sent runs out.
    static constexpr double digestClaimLeaseSeconds = 600;
    // The instant e-mails' claims (InstantLeadMail).
    static constexpr const char* instantLeadsKey = InstantLeadMail::claimsKey;
    static constexpr double instantLeadMemorySeconds = InstantLeadMail::claimMemorySeconds;
    static constexpr std::size_t instantLeadMemoryCap = InstantLeadMail::claimMemoryCap;
    // The local hour from which a pass sends the day's digest.
    static constexpr int digestHour = 8;

    // Takes the effective mail road (the e-mail service when one is configured, else the
    // user's own mail server); with neither, sends nothing at all.
    static void sendDigestIfDue(const QuarryBackend& backend, UserDefaults& defaults,
                                Timestamp now);

    // Sends the digest of everything caught since the last accepted one, once a local day from
    // 08:00. The pass first claims the day's digest; another pass's live claim, or a digest
    // already sent today, sends nothing. The day is recorded only when the road delivered it,
    // and the claim is given back either way, so a refused digest is retried by the next pass
    // with the same window.
    static void sendDailyDigestIfDue(const QuarryBackend& backend, const LeadMailRoad& road,
                                     UserDefaults& defaults, Timestamp now);

    static std::vector<LeadDigestLead> claimInstantLeads(UserDefaults& defaults,
                                                         const std::vector<LeadDigestLead>& leads,
                                                         Timestamp now) {
        return InstantLeadMail::claim(defaults, leads, now);
    }
    static void releaseInstantLeads(UserDefaults& defaults,
                                    const std::vector<LeadDigestLead>& leads) {
        InstantLeadMail::release(defaults, leads);
    }
};

} // namespace quarry
