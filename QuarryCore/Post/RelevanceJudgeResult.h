#pragma once

#include <optional>
#include <string>
#include <vector>

#include "QuarryCore/Error/ErrorEnvelope.h"
#include "QuarryCore/JSON/Record.h"
#include "QuarryCore/Post/RelevanceDecision.h"
#include "QuarryCore/Post/RelevanceJudgeHealth.h"

namespace quarry {

// The judge's answer for one batch.
struct RelevanceJudgeResult {
    bool success;
    // On success, one decision per post the judge gave a verdict for, in the batch's order; a
    // post without one was not judged.
    std::vector<RelevanceDecision> decisions;
    std::optional<std::string> rawAnswer;
    std::optional<ErrorEnvelope> error;
    std::optional<RelevanceJudgeHealth> health;

    bool operator==(const RelevanceJudgeResult&) const = default;
};
QY_RECORD(RelevanceJudgeResult, success, decisions, rawAnswer, error, health)

} // namespace quarry
