#pragma once

#include <cstdint>
#include <optional>

#include "QuarryCore/Contact/ReplyGuardrail.h"
#include "QuarryCore/JSON/Record.h"

namespace quarry {

// The reply state of one post and of its author's account, as the contact store computes it.
struct LeadReplySummary {
    bool postReplied;
    std::optional<Timestamp> postLastRepliedAt;
    std::int64_t postReplyCount;
    std::optional<Timestamp> accountLastContactedAt;
    std::int64_t accountContactCount;
    std::optional<ReplyGuardrail> recentGuardrail;

    bool operator==(const LeadReplySummary&) const = default;
};
QY_RECORD(LeadReplySummary, postReplied, postLastRepliedAt, postReplyCount, accountLastContactedAt,
          accountContactCount, recentGuardrail)

} // namespace quarry
