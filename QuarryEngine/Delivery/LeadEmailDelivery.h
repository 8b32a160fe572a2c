#pragma once

#include <cstddef>
#include <vector>

#include "QuarryCore/Digest/LeadDigestLead.h"
#include "QuarryCore/Monitor/MonitorScheduleResult.h"
#include "QuarryEngine/Platform/UserDefaults.h"

namespace quarry {

class LeadMailRoad;
class QuarryBackend;

// The lead e-mails of a scheduled pass: one e-mail per run of an "instant" monitor that caught
// strong new posts, then the daily digest of the "digest" monitors. A lead whose e-mail failed
// stays owed in the mail outbox and goes out with the next pass's e-mail, all owed leads in one.
// Passes may run at once; each e-mail is claimed in the user defaults (compare-and-set under the
// file's lock) before it is sent, so that each lead is e-mailed once and the digest once a day, and
// a send that fails keeps its claim, its leads owed instead.
struct LeadEmailDelivery {
    // When the last accepted digest was sent: the start of that local day, and the moment.
    static constexpr const char* lastDigestDayKey = "email.lastDigestDay";
    static constexpr const char* lastDigestAtKey = "email.lastDigestAt";
    // When a pass claimed the day's digest; removed when it is done, sent or not.
    static constexpr const char* digestClaimKey = "email.digestClaimedAt";
    // How long a claim on the digest keeps other passes off: longer than a send can take, so
    // that only the claim of a pass that died while it sent runs out.
    static constexpr double digestClaimLeaseSeconds = 600;
    // The leads of the instant e-mails sent (or being sent) lately: a JSON object of post ids to
    // the RFC 3339 moment each was claimed, kept for a week.
    static constexpr const char* instantLeadsKey = "email.instantLeads";
    static constexpr double instantLeadMemorySeconds = 7 * 86400;
    static constexpr std::size_t instantLeadMemoryCap = 5000;
    // The local hour from which a pass sends the day's digest.
    static constexpr int digestHour = 8;

    // Takes the effective mail road (the e-mail service when one is configured, else the
    // user's own mail server); with neither, sends nothing at all.
    static void deliverLeadEmails(const MonitorScheduleResult& result, const QuarryBackend& backend,
                                  UserDefaults& defaults, Timestamp now);

    // Sends the digest of everything caught since the last accepted one, once a local day from
    // 08:00. The pass first claims the day's digest; another pass's live claim, or a digest
    // already sent today, sends nothing. The day is recorded only when the road delivered it,
    // and the claim is given back either way, so a refused digest is retried by the next pass
    // with the same window.
    static void sendDailyDigestIfDue(const QuarryBackend& backend, const LeadMailRoad& road,
                                     UserDefaults& defaults, Timestamp now);

    // Claims the leads that no pass has claimed in the last week, and gives back the claim of
    // those whose e-mail failed. The claimed ones come back (none when every one was claimed
    // already, or when the claim could not be stored).
    static std::vector<LeadDigestLead> claimInstantLeads(UserDefaults& defaults,
                                                         const std::vector<LeadDigestLead>& leads,
                                                         Timestamp now);
    static void releaseInstantLeads(UserDefaults& defaults,
                                    const std::vector<LeadDigestLead>& leads);
};

} // namespace quarry
