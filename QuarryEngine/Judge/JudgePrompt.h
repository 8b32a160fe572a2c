#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "QuarryCore/Monitor/Monitor.h"
#include "QuarryCore/Post/RelevanceDecision.h"
#include "QuarryCore/Post/TweetData.h"

// The judging prompt and the reading of a judge's answer: pure rules, safe on any thread.
// Every judge (the hosted service, Grok in the replay) gets the same prompt and answers in the
// lean form {"verdicts": [{"id": post id, "fit": "yes" | "no"}]}.
namespace quarry::JudgePrompt {

// A post shown to the judge as a good or bad fit (first batch only).
struct Example {
    std::string text;
    // Shown after "Why: "; absent or empty gives the block's default reason.
    std::optional<std::string> reason;
    // Carried for callers; the block an example lands in is chosen by the argument it is
    // passed as.
    bool fit = false;

    bool operator==(const Example&) const = default;
};

// The prompt for one batch. Examples and the harvest query context appear only in batch 0.
std::string build(const Monitor& monitor, const std::vector<TweetData>& posts,
                  std::int64_t batchIndex, const std::optional<Example>& goodExample = std::nullopt,
                  const std::optional<Example>& badExample = std::nullopt);

// Post id (as the answer writes it) to "yes" or "no": the lean shape first, then the legacy
// {"decisions": [RelevanceDecision]} shape; empty when neither reads. A repeated id keeps its
// last verdict.
std::map<std::string, std::string> parseVerdicts(std::string_view answer);

// "yes" for "yes", "strong" or "true" (trimmed, any case); "no" for everything else.
std::string normalizeFit(std::string_view fit);

// strong for a "yes" fit, noise otherwise; never weak.
RelevanceJudgment judgment(std::string_view fit);

// Lower-case hex SHA-256 of the text's UTF-8 bytes, unchanged.
std::string findFingerprint(std::string_view find);

// A text as the prompt shows it: trimmed, and cut to 400 user-perceived characters plus "…"
// when longer.
std::string preparedText(std::string_view text);

} // namespace quarry::JudgePrompt
