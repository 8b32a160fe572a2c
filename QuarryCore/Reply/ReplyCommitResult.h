#pragma once

#include <optional>
#include <string>

#include "QuarryCore/Contact/Contact.h"
#include "QuarryCore/Contact/LeadReplySummary.h"
#include "QuarryCore/Error/ErrorEnvelope.h"
#include "QuarryCore/JSON/Record.h"
#include "QuarryCore/Lead/HarvestedLead.h"
#include "QuarryCore/Lead/LeadAccount.h"

namespace quarry {

// The hand-off of a committed reply: the contact recorded, the address to open and the text to
// copy. Nothing is posted.
struct ReplyCommitResult {
    bool success;
    std::optional<Contact> contact;
    std::optional<HarvestedLead> lead;
    std::optional<LeadAccount> account;
    std::optional<LeadReplySummary> reply;
    std::optional<std::string> openURL;
    std::optional<std::string> copyText;
    std::optional<ErrorEnvelope> error;

    bool operator==(const ReplyCommitResult&) const = default;
};
QY_RECORD(ReplyCommitResult, success, contact, lead, account, reply, openURL, copyText, error)

} // namespace quarry
