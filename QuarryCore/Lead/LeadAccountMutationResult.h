#pragma once

#include <optional>

#include "QuarryCore/Error/ErrorEnvelope.h"
#include "QuarryCore/JSON/Record.h"
#include "QuarryCore/Lead/LeadAccount.h"

namespace quarry {

// The outcome of setting an account's tags or note.
struct LeadAccountMutationResult {
    bool success;
    std::optional<LeadAccount> account;
    std::optional<ErrorEnvelope> error;

    bool operator==(const LeadAccountMutationResult&) const = default;
};
QY_RECORD(LeadAccountMutationResult, success, account, error)

} // namespace quarry
