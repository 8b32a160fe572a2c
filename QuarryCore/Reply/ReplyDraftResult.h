#pragma once

#include <optional>

#include "QuarryCore/Contact/ContactHistoryResult.h"
#include "QuarryCore/Error/ErrorEnvelope.h"
#include "QuarryCore/JSON/Record.h"
#include "QuarryCore/Lead/LeadAccount.h"
#include "QuarryCore/Post/CaughtPost.h"
#include "QuarryCore/Reply/ReplyDraft.h"

namespace quarry {

// The result of one draft; a failure keeps what was loaded before it.
struct ReplyDraftResult {
    bool success;
    std::optional<ReplyDraft> draft;
    std::optional<CaughtPost> post;
    std::optional<LeadAccount> account;
    std::optional<ContactHistoryResult> contactHistory;
    std::optional<ErrorEnvelope> error;

    bool operator==(const ReplyDraftResult&) const = default;
};
QY_RECORD(ReplyDraftResult, success, draft, post, account, contactHistory, error)

} // namespace quarry
