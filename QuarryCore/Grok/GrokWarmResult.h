/*
 * Plain value record, written to JSON, that carries what a warm-up reports.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "QuarryCore/Error/ErrorEnvelope.h"
#include "QuarryCore/JSON/Record.h"

namespace quarry {

// The outcome of warming a worker for a conversation key.
struct GrokWarmResult {
    // A default-built result reads as not successful while `error` is still empty, so whoever
    // fills it must set both to suit the outcome.
    bool success = false;
    std::string contextId;
    std::string model;
    std::string workingDir;
    std::optional<std::string> sessionId;
    bool reusedWarmSession = false;
    std::int64_t priorTurnCount = 0;
    std::int64_t workerCount = 0;
    std::optional<ErrorEnvelope> error;

    bool operator==(const GrokWarmResult&) const = default;
};
QY_RECORD(GrokWarmResult, success, contextId, model, workingDir, sessionId, reusedWarmSession,
          priorTurnCount, workerCount, error)

} // namespace quarry
