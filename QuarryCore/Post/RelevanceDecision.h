#pragma once

#include <optional>
#include <string>

#include "QuarryCore/JSON/Record.h"

namespace quarry {

// A judge's verdict. `weak` is accepted when read, though the judge itself answers only
// `strong` or `noise`.
QY_ENUM(RelevanceJudgment, (strong, "strong"), (weak, "weak"), (noise, "noise"))

// The verdict on one post; identified by the post's id.
struct RelevanceDecision {
    std::string postId;
    RelevanceJudgment judgment;
    std::optional<std::string> reason;
    std::optional<std::string> sourceQuote;

    const std::string& id() const { return postId; }

    bool operator==(const RelevanceDecision&) const = default;
};
QY_RECORD(RelevanceDecision, postId, judgment, reason, sourceQuote)

} // namespace quarry
