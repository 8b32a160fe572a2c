#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "QuarryCore/JSON/Record.h"

namespace quarry {

// The warning that an account was contacted recently.
struct ReplyGuardrail {
    std::string accountId;
    Timestamp lastRepliedAt;
    std::int64_t secondsAgo;
    std::string message;

    // "moments", "59m", "1h", "2d": the age as the warning words it, fractions dropped.
    static std::string ageText(std::int64_t secondsAgo);
    // "You replied to this account 3h ago."
    static std::string messageFor(std::int64_t secondsAgo);
    // The warning for a last contact at `lastRepliedAt`, when it lies no more than
    // `windowSeconds` before `now` and not after it; none otherwise.
    static std::optional<ReplyGuardrail> within(std::string accountId, Timestamp lastRepliedAt,
                                                Timestamp now, double windowSeconds);

    bool operator==(const ReplyGuardrail&) const = default;
};
QY_RECORD(ReplyGuardrail, accountId, lastRepliedAt, secondsAgo, message)

} // namespace quarry
