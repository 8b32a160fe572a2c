/*
 * Adds up new posts per calendar day, oldest day first, and scales such totals into bar heights
 * that keep the same order.
 */
#include "Quarry/Monitors/Sparkline.h"

#include <algorithm>
#include <string>

namespace quarry {

std::vector<std::int64_t> Sparkline::dayTotals(const std::vector<MonitorRun>& runs, Timestamp now,
                                               const LocalCalendar& calendar) {
    const Timestamp today = calendar.startOfDay(now);
    std::vector<std::int64_t> totals;
    totals.reserve(days);
    // Offsets run from 13 down to 0, and a day without runs still pushes its 0.
    for (int offset = days - 1; offset >= 0; --offset) {
        const Timestamp day = calendar.addingDays(today, -offset).value_or(today);
        std::int64_t total = 0;
        for (const auto& run : runs)
            if (calendar.isSameDay(run.finishedAt.value_or(run.startedAt), day))
                total += run.newPosts;
        totals.push_back(total);
    }
    return totals;
}

std::vector<double> Sparkline::barHeights(const std::vector<std::int64_t>& totals) {
    // The floor of 1 keeps the division below defined when every total is 0.
    const std::int64_t peak =
        std::max<std::int64_t>(1, totals.empty() ? 1 : *std::ranges::max_element(totals));
    std::vector<double> heights;
    // With a peak of 10, a total of 5 gives 14, and a total of 0 is lifted to 2.
    for (const auto total : totals)
        heights.push_back(std::max(minHeight, static_cast<double>(total) /
                                                  static_cast<double>(peak) * maxHeight));
    return heights;
}

std::string Sparkline::tooltip(std::int64_t total) {
    return std::to_string(total) + (total == 1 ? " post caught" : " posts caught");
}

} // namespace quarry
