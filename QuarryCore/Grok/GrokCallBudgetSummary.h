#pragma once

#include <cstdint>

#include "QuarryCore/JSON/Record.h"

namespace quarry {

// The four Grok call limits in force, as shown to the user.
struct GrokCallBudgetSummary {
    std::int64_t maxConcurrentCalls = 0;
    std::int64_t maxRungsPerRun = 0;
    std::int64_t catchUpMaxRungs = 0;
    // Below 1 means no daily limit.
    std::int64_t dailyCallBudget = 0;

    bool operator==(const GrokCallBudgetSummary&) const = default;
};
QY_RECORD(GrokCallBudgetSummary, maxConcurrentCalls, maxRungsPerRun, catchUpMaxRungs,
          dailyCallBudget)

} // namespace quarry
