/*
 * Plain records for a usage report: one row per monitor, and the report that holds the rows beside
 * its totals. Nothing is computed or checked here, so agreement between rows and totals is up to
 * whoever fills them in.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "QuarryCore/JSON/Record.h"
#include "QuarryCore/Monitor/MonitorDraftBreadth.h"
#include "QuarryCore/Usage/UsageTimeRange.h"

namespace quarry {

// One monitor's line of the usage report.
struct UsageMonitorRow {
    std::string monitorId;
    std::string monitorName;
    MonitorDraftBreadth breadth;
    // The numbers have no default initialisers: a row declared without braces holds indeterminate
    // values, while one made with {} starts them at zero.
    std::int64_t keywordCount;
    std::int64_t postsScanned;
    std::int64_t strongCount;
    std::int64_t searchCalls;
    double estimatedValueUsd;
    // UsageValueEstimator::costPerLead gives none when the strong count is zero or less, which is
    // different from a cost of 0.
    std::optional<double> costPerLeadUsd;

    bool operator==(const UsageMonitorRow&) const = default;
};
QY_RECORD(UsageMonitorRow, monitorId, monitorName, breadth, keywordCount, postsScanned, strongCount,
          searchCalls, estimatedValueUsd, costPerLeadUsd)

// The local usage report for one time range.
struct UsageStatsReport {
    Timestamp generatedAt;
    UsageTimeRange timeRange;
    Timestamp periodStart;
    Timestamp periodEnd;
    Timestamp dayStart;
    std::int64_t totalPostsScanned;
    std::int64_t totalStrongLeads;
    std::int64_t totalSearchCalls;
    double estimatedValueUsd;
    std::int64_t xApiPostsBilled;
    double xApiEstimatedUsd;
    double grokSavingsUsd;
    bool usingGrokCLI;
    std::vector<UsageMonitorRow> perMonitor;
    std::string footerNote;

    // Compares doubles exactly and `perMonitor` in order, so the same rows in another order make
    // unequal reports.
    bool operator==(const UsageStatsReport&) const = default;
};
QY_RECORD(UsageStatsReport, generatedAt, timeRange, periodStart, periodEnd, dayStart,
          totalPostsScanned, totalStrongLeads, totalSearchCalls, estimatedValueUsd, xApiPostsBilled,
          xApiEstimatedUsd, grokSavingsUsd, usingGrokCLI, perMonitor, footerNote)

} // namespace quarry
