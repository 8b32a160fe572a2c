#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "QuarryCore/Digest/LeadDigestLead.h"
#include "QuarryCore/JSON/Record.h"

namespace quarry {

// A lead whose instant e-mail has not gone out yet.
struct OwedLeadMail {
    std::string monitorName;
    LeadDigestLead lead;
    // When its first e-mail failed.
    Timestamp owedSince;
    // While a pass sends it: until when the other passes leave it alone.
    std::optional<Timestamp> sendingUntil;

    bool operator==(const OwedLeadMail&) const = default;
};
QY_RECORD(OwedLeadMail, monitorName, lead, owedSince, sendingUntil)

// Settings/mail-outbox.json.
struct LeadMailOutboxState {
    std::vector<OwedLeadMail> owed;
    // The last failure of a lead e-mail, cleared by the next one delivered.
    std::optional<std::string> lastFailure;
    std::optional<Timestamp> lastFailureAt;
    // When the user was told that sending fails, once for each run of failures.
    std::optional<Timestamp> failureNoticedAt;

    bool operator==(const LeadMailOutboxState&) const = default;
};
QY_RECORD(LeadMailOutboxState, owed, lastFailure, lastFailureAt, failureNoticedAt)

// The leads whose instant e-mail failed, kept until one is delivered so that a wrong password or
// a server down for a while loses no lead. Shared by every pass of either runner: each change is a
// read-change-write under the file's lock, never held across a send. A lead is owed once (by its
// post id), for a bounded time, and only the newest ones are kept.
class LeadMailOutbox {
public:
    static constexpr double maxAgeSeconds = 3 * 86400;
    static constexpr std::size_t maxOwed = 200;
    // Longer than a send can take: only the lease of a pass that died while it sent runs out.
    static constexpr double sendLeaseSeconds = 600;

    explicit LeadMailOutbox(std::filesystem::path root);

    std::filesystem::path file() const;
    // What is owed now (an unreadable file reads as nothing owed).
    LeadMailOutboxState state() const;

    // Records that the e-mail of these leads failed: they are owed from now, unless already.
    // False when that could not be stored.
    bool owe(const std::string& monitorName, const std::vector<LeadDigestLead>& leads,
             const std::string& failure, Timestamp now) const;
    // The owed leads no other pass is sending, leased to this pass. Leads past the age bound are
    // dropped and logged.
    std::vector<OwedLeadMail> take(Timestamp now) const;
    // After the send of `taken`: delivered removes them and clears the failure; otherwise they
    // stay owed (the lease given back) and the failure is recorded.
    void settle(const std::vector<OwedLeadMail>& taken, bool delivered,
                const std::optional<std::string>& failure, Timestamp now) const;
    // A delivered lead e-mail of new leads only, or a delivered digest: clears the failure
    // shown once no lead is owed.
    void delivered() const;
    // A lead e-mail that owes no lead failed (the daily digest): the failure is recorded.
    void failed(const std::string& failure, Timestamp now) const;
    // The state once, for the one pass that tells the user a run of failures began: none when
    // nothing fails or the user was told already (or it could not be stored).
    std::optional<LeadMailOutboxState> claimFailureNotice(Timestamp now) const;

private:
    template <class Change> bool change(Change&& change) const;

    std::filesystem::path root_;
};

} // namespace quarry
