#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "QuarryCore/JSON/Record.h"

namespace quarry {

// The counters of one finished run.
struct RunReceipts {
    std::int64_t legsSucceeded;
    std::int64_t legsFailed;
    std::int64_t toolCalls;
    std::int64_t itemsProduced;
    std::int64_t sourcesVerified;
    bool fallbackUsed;
    std::map<std::string, double> phaseTimings;
    // "effortSummary", and "partialFailure" = "true" when a leg failed.
    std::map<std::string, std::string> extra;

    bool operator==(const RunReceipts&) const = default;
};
QY_RECORD(RunReceipts, legsSucceeded, legsFailed, toolCalls, itemsProduced, sourcesVerified,
          fallbackUsed, phaseTimings, extra)

} // namespace quarry
