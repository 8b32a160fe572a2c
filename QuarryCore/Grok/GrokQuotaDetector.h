#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "QuarryCore/Error/ErrorEnvelope.h"

namespace quarry {

// Recognises exhausted credits, spending caps and rate limits in what the Grok CLI reports on
// its diagnostic channels (standard error, error events and messages, the smoke test's output),
// never in answer text: an answer full of post ids and post text is no diagnosis.
struct GrokQuotaDetector {
    static constexpr std::array<std::string_view, 22> quotaPatterns{"usage limit",
                                                                    "usage exceeded",
                                                                    "quota",
                                                                    "rate limit",
                                                                    "rate-limit",
                                                                    "too many requests",
                                                                    "billing",
                                                                    "pay-as-you-go",
                                                                    "credits",
                                                                    "credit limit",
                                                                    "out of credits",
                                                                    "insufficient credits",
                                                                    "spending limit",
                                                                    "spending-limit",
                                                                    "personal-team-blocked",
                                                                    "run out of credits",
                                                                    "subscription required",
                                                                    "upgrade your plan",
                                                                    "limit reached",
                                                                    "429",
                                                                    "402",
                                                                    "payment required"};
    static constexpr std::string_view normalizedCode = "GROK_QUOTA_EXCEEDED";
    static constexpr std::string_view normalizedMessage =
        "Grok credits or usage limit reached. Open Grok \u2192 Settings \u2192 Usage to add "
        "credits or wait for your plan to reset.";

    // Lower-cased (full Unicode) and searched for every pattern; a numeric code ("429", "402")
    // counts only as a whole token, so "1402" or a post id holding 429 is no quota. A bare
    // internal error (JSON-RPC -32603) says nothing of a quota and is not read as one, so that
    // it is shown as the failure it is and can be retried.
    static bool matchesQuota(std::string_view haystack);
    // `fragment` in `lowerHaystack`: as a plain substring, or as a whole token when it is a
    // number (digits, with an optional leading "-"). Shared by the sign-in patterns.
    static bool containsFragment(std::string_view lowerHaystack, std::string_view fragment);
    // The quota error when message, detail and code (trimmed, joined by blanks) read like one.
    static ErrorEnvelope normalized(const ErrorEnvelope& error,
                                    const std::optional<std::string>& detail = std::nullopt);
    static bool isQuotaBlocked(const std::optional<ErrorEnvelope>& error);
};

} // namespace quarry
