#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "QuarryCore/JSON/Record.h"

namespace quarry {

// The judge model's answer to one free-form prompt.
struct JudgeWorkerCompletion {
    // Exactly as received.
    std::string answer;
    // The model the service says answered, else the one asked for.
    std::string model;
    std::int64_t latencyMs;
    // The service's own processing time.
    std::optional<std::int64_t> workerReportedMs;

    bool operator==(const JudgeWorkerCompletion&) const = default;
};
QY_RECORD(JudgeWorkerCompletion, answer, model, latencyMs, workerReportedMs)

} // namespace quarry
