/*
 * Decides whether a last contact is recent enough to warn about, and words the warning. The window
 * is tested in microseconds, while the reported age is in whole seconds.
 */
#include "QuarryCore/Contact/ReplyGuardrail.h"

namespace quarry {

// Each unit rounds down: 3599 seconds give "59m", 7199 give "1h" and 172800 give "2d".
std::string ReplyGuardrail::ageText(std::int64_t secondsAgo) {
    if (secondsAgo < 60) return "moments";
    if (secondsAgo < 3600) return std::to_string(secondsAgo / 60) + "m";
    if (secondsAgo < 86400) return std::to_string(secondsAgo / 3600) + "h";
    return std::to_string(secondsAgo / 86400) + "d";
}

std::string ReplyGuardrail::messageFor(std::int64_t secondsAgo) {
    return "You replied to this account " + ageText(secondsAgo) + " ago.";
}

std::optional<ReplyGuardrail> ReplyGuardrail::within(std::string accountId, Timestamp lastRepliedAt,
                                                     Timestamp now, double windowSeconds) {
    const std::int64_t elapsedMicros =
        now.microsecondsSince1970() - lastRepliedAt.microsecondsSince1970();
    if (elapsedMicros < 0) return std::nullopt;
    // Compared before the fraction is dropped: with a window of 60 seconds, an age of 60.5 seconds
    // gives no warning although it would read as 60.
    if (static_cast<double>(elapsedMicros) > windowSeconds * 1e6) return std::nullopt;
    // Integer division drops the fraction, as the warning's age does.
    const std::int64_t secondsAgo = elapsedMicros / 1000000;
    return ReplyGuardrail{std::move(accountId), lastRepliedAt, secondsAgo, messageFor(secondsAgo)};
}

} // namespace quarry
