#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "QuarryCore/JSON/Record.h"
#include "QuarryCore/Judge/JudgeBackendKind.h"

namespace quarry {

// The user's choice of judge, kept in Settings/judge.json under the support folder. The API key
// is never part of it: it lives sealed in the credential vault. A missing or unreadable file
// reads as the defaults.
struct JudgeSettings {
    static constexpr std::int64_t defaultBatchSize = 8;
    static constexpr std::int64_t defaultTimeoutSeconds = 120;
    // The ranges the command line accepts; a file may hold anything.
    static constexpr std::int64_t largestBatchSize = 64;
    static constexpr std::int64_t longestTimeoutSeconds = 3600;

    JudgeBackendKind backend = JudgeBackendKind::automatic;
    // The chat-completions base URL, such as "http://127.0.0.1:11434/v1".
    std::optional<std::string> baseURL;
    std::optional<std::string> model;
    // Posts per chat-completions call; small batches judge better.
    std::int64_t batchSize = defaultBatchSize;
    // The deadline of one chat-completions call; local models are slow.
    std::int64_t timeoutSeconds = defaultTimeoutSeconds;

    static bool qyDefaultForMissing(std::string_view key, JudgeSettings& out) {
        if (key == "backend")
            out.backend = JudgeBackendKind::automatic;
        else if (key == "batchSize")
            out.batchSize = defaultBatchSize;
        else if (key == "timeoutSeconds")
            out.timeoutSeconds = defaultTimeoutSeconds;
        else
            return false;
        return true;
    }

    static constexpr bool batchSizeInRange(std::int64_t n) {
        return n >= 1 && n <= largestBatchSize;
    }
    static constexpr bool timeoutInRange(std::int64_t s) {
        return s >= 1 && s <= longestTimeoutSeconds;
    }
    // These settings with each number out of its range (a hand-edited file) as its default.
    JudgeSettings inRange() const {
        JudgeSettings out = *this;
        if (!batchSizeInRange(out.batchSize)) out.batchSize = defaultBatchSize;
        if (!timeoutInRange(out.timeoutSeconds)) out.timeoutSeconds = defaultTimeoutSeconds;
        return out;
    }

    bool operator==(const JudgeSettings&) const = default;
};
QY_RECORD(JudgeSettings, backend, baseURL, model, batchSize, timeoutSeconds)

} // namespace quarry
