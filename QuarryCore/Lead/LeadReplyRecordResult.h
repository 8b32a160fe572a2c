#pragma once

#include <optional>

#include "QuarryCore/Contact/Contact.h"
#include "QuarryCore/Contact/LeadReplySummary.h"
#include "QuarryCore/Error/ErrorEnvelope.h"
#include "QuarryCore/JSON/Record.h"
#include "QuarryCore/Lead/HarvestedLead.h"
#include "QuarryCore/Lead/LeadAccount.h"

namespace quarry {

// The outcome of recording a reply the user made by hand. Same JSON form as ContactUndoResult,
// but a type of its own.
struct LeadReplyRecordResult {
    bool success;
    std::optional<Contact> contact;
    std::optional<HarvestedLead> lead;
    std::optional<LeadAccount> account;
    std::optional<LeadReplySummary> reply;
    std::optional<ErrorEnvelope> error;

    bool operator==(const LeadReplyRecordResult&) const = default;
};
QY_RECORD(LeadReplyRecordResult, success, contact, lead, account, reply, error)

} // namespace quarry
