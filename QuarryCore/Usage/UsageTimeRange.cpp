/*
 * Maps each time range to its display label, its Grok savings support and its start and end
 * instants.
 */
#include "QuarryCore/Usage/UsageTimeRange.h"

namespace quarry {

std::string_view label(UsageTimeRange range) {
    switch (range) {
    case UsageTimeRange::today:
        return "Today";
    case UsageTimeRange::last24Hours:
        return "Last 24h";
    case UsageTimeRange::yesterday:
        return "Yesterday";
    case UsageTimeRange::lastWeek:
        return "Last week";
    case UsageTimeRange::lastMonth:
        return "Last month";
    }
    // Reached only by a value outside the enumerators, since each of them returns above.
    return "";
}

bool supportsGrokSavingsEstimate(UsageTimeRange range) {
    return range == UsageTimeRange::today || range == UsageTimeRange::last24Hours;
}

UsageInterval interval(UsageTimeRange range, Timestamp now, const LocalCalendar& calendar) {
    // One second past now, so something stamped exactly now lies before the end.
    const Timestamp end = now.addingSeconds(1);
    switch (range) {
    case UsageTimeRange::today:
        return {calendar.startOfDay(now), end};
    case UsageTimeRange::last24Hours:
        return {now.addingSeconds(-86400), end};
    case UsageTimeRange::yesterday: {
        const Timestamp today = calendar.startOfDay(now);
        // Steps back by calendar day, so the period may last 23 or 25 hours. If the calendar gives
        // none, start equals end and the period is empty.
        return {calendar.addingDays(today, -1).value_or(today), today};
    }
    case UsageTimeRange::lastWeek:
        // 604800 is 7 times 86400; the month below is 30 times 86400.
        return {now.addingSeconds(-604800), end};
    case UsageTimeRange::lastMonth:
        return {now.addingSeconds(-2592000), end};
    }
    return {now, end};
}

} // namespace quarry
