#pragma once

#include <cstdint>
#include <vector>

#include "QuarryCore/JSON/Timestamp.h"
#include "QuarryCore/Run/MonitorRun.h"
#include "QuarryCore/Time/LocalCalendar.h"

namespace quarry {

// The caught-per-day chart of the Monitors header: new posts on each of the last 14 calendar
// days in the user's calendar, today last.
struct Sparkline {
    static constexpr int days = 14;
    static constexpr double maxHeight = 28;
    static constexpr double minHeight = 2;

    // A run counts for the day it finished on, or started on when it never finished.
    static std::vector<std::int64_t> dayTotals(const std::vector<MonitorRun>& runs, Timestamp now,
                                               const LocalCalendar& calendar);
    // Each total against the largest (at least 1), times 28, at least 2.
    static std::vector<double> barHeights(const std::vector<std::int64_t>& totals);
    // "<n> posts caught", with no singular.
    static std::string tooltip(std::int64_t total);
};

} // namespace quarry
