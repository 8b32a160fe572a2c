#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "QuarryCore/Error/ErrorEnvelope.h"
#include "QuarryCore/JSON/Record.h"
#include "QuarryCore/Judge/JudgeBackendStatus.h"

namespace quarry {

// One example post of the judge test and what the judge made of it.
struct JudgeTestVerdict {
    std::string postId;
    // What the example is: "clear fit", "promotion" or "keyword collision".
    std::string example;
    std::string text;
    // "strong" or "noise".
    std::string judgment;
    // The verdict a sound judge gives it.
    std::string expected;

    bool operator==(const JudgeTestVerdict&) const = default;
};
QY_RECORD(JudgeTestVerdict, postId, example, text, judgment, expected)

// The three example posts judged once through the judge a run would use now.
struct JudgeTestResult {
    bool success = false;
    JudgeBackendStatus backend;
    // Empty when the judge failed.
    std::vector<JudgeTestVerdict> verdicts;
    std::int64_t latencyMs = 0;
    std::optional<ErrorEnvelope> error;

    bool operator==(const JudgeTestResult&) const = default;
};
QY_RECORD(JudgeTestResult, success, backend, verdicts, latencyMs, error)

} // namespace quarry
