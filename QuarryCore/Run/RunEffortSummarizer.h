#pragma once

#include "QuarryCore/Run/CachedRun.h"
#include "QuarryCore/Run/RunEffortSummary.h"
#include "QuarryCore/Run/RunReceipts.h"
#include "QuarryCore/Run/RunResult.h"

namespace quarry {

// Condenses a run's result and receipts into its effort summary.
struct RunEffortSummarizer {
    static RunEffortSummary summarize(const RunResult& result, const RunReceipts& receipts);
    static RunEffortSummary summarize(const CachedRun& cachedRun) {
        return summarize(cachedRun.result, cachedRun.receipts);
    }
};

} // namespace quarry
