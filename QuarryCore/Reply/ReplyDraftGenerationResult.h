/*
 * Pairs a success flag with an optional generation, raw answer and error; the type does not tie
 * them together, so test each for presence before reading it.
 */
#pragma once

#include <optional>
#include <string>

#include "QuarryCore/Error/ErrorEnvelope.h"
#include "QuarryCore/JSON/Record.h"
#include "QuarryCore/Reply/ReplyDraftGeneration.h"

namespace quarry {

struct ReplyDraftGenerationResult {
    bool success;
    std::optional<ReplyDraftGeneration> generation;
    std::optional<std::string> rawAnswer;
    std::optional<ErrorEnvelope> error;

    bool operator==(const ReplyDraftGenerationResult&) const = default;
};
QY_RECORD(ReplyDraftGenerationResult, success, generation, rawAnswer, error)

} // namespace quarry
