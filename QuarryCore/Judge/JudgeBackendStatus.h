#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "QuarryCore/JSON/Record.h"
#include "QuarryCore/Judge/JudgeBackendKind.h"

namespace quarry {

// Which judge is chosen and which one a run would use now, with the settings that apply to it.
// Never carries the API key, only whether one is stored or given.
struct JudgeBackendStatus {
    // As chosen ("auto" included).
    JudgeBackendKind backend = JudgeBackendKind::automatic;
    // What a run uses now: never "auto".
    JudgeBackendKind effective = JudgeBackendKind::grok;
    std::optional<std::string> baseURL;
    std::optional<std::string> model;
    std::optional<bool> hasKey;
    std::optional<std::int64_t> batchSize;
    // The deadline of one chat-completions call in force, in seconds.
    std::optional<std::int64_t> timeoutSeconds;
    // Set when a stored key is not sent because the base URL's host is not the one it was
    // saved for (keyHost, when known).
    std::optional<bool> keyWithheld;
    std::optional<std::string> keyHost;

    bool operator==(const JudgeBackendStatus&) const = default;
};
QY_RECORD(JudgeBackendStatus, backend, effective, baseURL, model, hasKey, batchSize, timeoutSeconds,
          keyWithheld, keyHost)

} // namespace quarry
