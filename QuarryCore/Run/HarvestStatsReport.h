/*
 * Holds harvest statistics as plain JSON records: one report with its totals, a row for each
 * monitor and a list of overlapping pairs. Nothing here computes or checks a figure, so the code
 * that fills a report has to keep totals, rates and rows in agreement.
 */
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "QuarryCore/JSON/Record.h"

namespace quarry {

// One monitor's row of the harvest statistics.
struct HarvestMonitorStats {
    std::string monitorId;
    std::string monitorName;
    std::int64_t runs;
    std::int64_t hwmHeldRuns;
    std::int64_t searchCallsExecuted;
    // Stored beside the run and call counts, not derived from them; changing either count leaves
    // it as it was.
    double avgSearchCallsPerRun;
    std::int64_t strongCount;
    std::int64_t harvestCount;
    std::string clusterId;

    bool operator==(const HarvestMonitorStats&) const = default;
};
QY_RECORD(HarvestMonitorStats, monitorId, monitorName, runs, hwmHeldRuns, searchCallsExecuted,
          avgSearchCallsPerRun, strongCount, harvestCount, clusterId)

// Two live monitors whose operators overlap.
struct HarvestOverlapPair {
    std::string monitorA;
    std::string monitorB;
    // The Jaccard index runs from 0 to 1, shared items over distinct items: sets of three with two
    // in common give 2 / 4 = 0.5.
    double jaccard;

    // Order matters: the same two monitors swapped compare unequal.
    bool operator==(const HarvestOverlapPair&) const = default;
};
QY_RECORD(HarvestOverlapPair, monitorA, monitorB, jaccard)

// Harvest statistics over a period.
struct HarvestStatsReport {
    Timestamp generatedAt;
    Timestamp dayStart;
    std::int64_t totalRuns;
    std::int64_t hwmHeldRuns;
    double hwmHoldRate;
    std::int64_t totalSearchCallsExecuted;
    std::int64_t totalAgentTurns;
    std::int64_t projectedDailySearchCalls;
    std::int64_t projectedDailyAgentTurns;
    std::vector<HarvestMonitorStats> perMonitor;
    std::vector<HarvestOverlapPair> operatorOverlap;
    std::int64_t clusterCount;
    std::int64_t staleJudgeSessionsRemoved;

    // Compares the generation time too, so reports with equal figures made at different moments
    // differ.
    bool operator==(const HarvestStatsReport&) const = default;
};
QY_RECORD(HarvestStatsReport, generatedAt, dayStart, totalRuns, hwmHeldRuns, hwmHoldRate,
          totalSearchCallsExecuted, totalAgentTurns, projectedDailySearchCalls,
          projectedDailyAgentTurns, perMonitor, operatorOverlap, clusterCount,
          staleJudgeSessionsRemoved)

} // namespace quarry
