#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "QuarryCore/Environment/QuarryEnvironment.h"
#include "QuarryCore/Run/HarvestStatsReport.h"
#include "QuarryCore/Run/MonitorRun.h"

namespace quarry {

class GrokHealth;
class LeadStore;

// How much searching the monitors cost in a period and how it is spread, computed on demand
// from the lead store's runs, the run audit files and today's Grok counters; nothing is
// stored. Never fails: unreadable folders and damaged audit files are skipped.
struct HarvestStatsReporter {
    // The running counts of one monitor.
    struct Tally {
        std::int64_t runs = 0;
        std::int64_t hwmHeld = 0;
        std::int64_t searchCalls = 0;
        std::int64_t strong = 0;
        std::int64_t harvest = 0;
    };

    // Without a period: from the start of today (the user's calendar) to one second after
    // `now`. Only a period that starts at the start of today has its search calls projected to
    // a full day; another period's projection is its own total. With `removeStaleJudgeSessions`
    // the stale judge sessions' files are cleaned first. The run audits and judge sessions are
    // those of the environment's support folder.
    static HarvestStatsReport report(LeadStore& store, GrokHealth& grokHealth,
                                     const QuarryEnvironment& environment, Timestamp now,
                                     std::optional<Timestamp> periodStart,
                                     std::optional<Timestamp> periodEnd,
                                     bool removeStaleJudgeSessions);

    // start <= the run's finish (or start, when unfinished) < end.
    static bool runInPeriod(const MonitorRun& run, Timestamp start, Timestamp end);

    // Counts the runs known only from their audit file in Logs/runs (modified within the
    // period, without a non-empty "harvest" receipt, and whose run id, the audit's "runId" or
    // else the file's name, is none of `storedRunIds`: the store's record places those runs).
    static void supplementFromAudits(const std::filesystem::path& auditFolder,
                                     Timestamp periodStart, Timestamp periodEnd,
                                     const std::set<std::string>& storedRunIds,
                                     std::map<std::string, Tally>& perMonitor,
                                     std::int64_t& totalRuns, std::int64_t& hwmHeld,
                                     std::int64_t& searchCalls);
};

} // namespace quarry
