#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "QuarryCore/Error/ErrorEnvelope.h"
#include "QuarryCore/Grok/GrokSessionRecord.h"
#include "QuarryCore/JSON/Record.h"

namespace quarry {

// The answer to one GrokAskRequest, as the command line prints it and the MCP server returns it.
struct GrokAskResult {
    bool success = false;
    std::optional<std::string> answer;
    std::string contextId;
    std::string model;
    std::string workingDir;
    bool resumed = false;
    std::optional<std::string> resumeSessionIdUsed;
    std::optional<std::string> capturedSessionId;
    std::optional<GrokSessionRecord> session;
    bool warm = false;
    bool warmSessionReused = false;
    // An exit status is 32-bit; a wider number in JSON fails the decode.
    std::optional<std::int32_t> exitCode;
    std::string stderr;
    std::optional<ErrorEnvelope> error;

    bool operator==(const GrokAskResult&) const = default;
};
QY_RECORD(GrokAskResult, success, answer, contextId, model, workingDir, resumed,
          resumeSessionIdUsed, capturedSessionId, session, warm, warmSessionReused, exitCode,
          stderr, error)

} // namespace quarry
