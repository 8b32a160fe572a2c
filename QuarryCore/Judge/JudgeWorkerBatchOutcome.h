#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "QuarryCore/Error/ErrorEnvelope.h"
#include "QuarryCore/JSON/Record.h"
#include "QuarryCore/Judge/JudgeWorkerVerdict.h"

namespace quarry {

// What one batch sent to the judge service came back with.
struct JudgeWorkerBatchOutcome {
    // Only when the service delivered the batch completely (from its cache or a job "done").
    bool success;
    // The lean answer text ({"verdicts": [...]}) of every verdict collected.
    std::optional<std::string> answer;
    // The verdicts the submit reply carried, as received.
    std::vector<JudgeWorkerVerdict> cachedVerdicts;
    // From the start of the call until the answer was ready; 0 when no answer came.
    std::int64_t latencyMs;
    std::optional<ErrorEnvelope> error;

    bool operator==(const JudgeWorkerBatchOutcome&) const = default;
};
QY_RECORD(JudgeWorkerBatchOutcome, success, answer, cachedVerdicts, latencyMs, error)

} // namespace quarry
