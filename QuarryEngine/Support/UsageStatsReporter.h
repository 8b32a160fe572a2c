#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "QuarryCore/Environment/QuarryEnvironment.h"
#include "QuarryCore/Grok/XAPIMode.h"
#include "QuarryCore/Monitor/Monitor.h"
#include "QuarryCore/Run/HarvestStatsReport.h"
#include "QuarryCore/Usage/UsageStatsReport.h"

namespace quarry {

// Builds the local usage report from what is already on the machine: the harvest statistics of
// the monitor runs, today's X API counters of the Grok health record, the saved monitors and the
// X API mode of the Grok preferences. Nothing is sent anywhere and nothing can fail.
struct UsageStatsReporter {
    // Today's X API counters, rolled over to the current day.
    struct XApiToday {
        std::int64_t readsToday = 0;
        double estimatedUsdToday = 0;
    };
    // Where the figures come from; each is asked once per report.
    struct Sources {
        // The harvest statistics between the period's start and end (stale judge sessions are
        // removed as a side effect).
        std::function<HarvestStatsReport(Timestamp now, Timestamp start, Timestamp end)>
            harvestStats;
        std::function<std::vector<Monitor>()> monitors;
        std::function<XApiToday()> xApiToday;
        // The X API mode; by default read from the Grok preferences under the support folder
        // of `environment`.
        std::function<XAPIMode()> xApiMode;
        QuarryEnvironment environment;
    };

    static UsageStatsReport report(const Sources& sources, UsageTimeRange timeRange, Timestamp now);

    // The mode in Settings/grok-preferences.json under the environment's support folder;
    // "disabled" when the file is missing, unreadable or invalid.
    static XAPIMode xApiModeFromPreferences(const QuarryEnvironment& environment);
};

} // namespace quarry
