#pragma once

#include <string_view>

#include "QuarryCore/JSON/Enum.h"
#include "QuarryCore/JSON/Timestamp.h"
#include "QuarryCore/Time/LocalCalendar.h"

namespace quarry {

// The time ranges of the usage report, in the order the range picker offers them.
QY_ENUM(UsageTimeRange, (today, "today"), (last24Hours, "last24Hours"), (yesterday, "yesterday"),
        (lastWeek, "lastWeek"), (lastMonth, "lastMonth"))

struct UsageInterval {
    Timestamp start;
    Timestamp end;
    bool operator==(const UsageInterval&) const = default;
};

std::string_view label(UsageTimeRange range);
// Only the ranges within today's counters can estimate the Grok savings.
bool supportsGrokSavingsEstimate(UsageTimeRange range);
// The period of a range in the user's calendar; only `today` and `yesterday` follow the
// calendar, the others are fixed numbers of seconds.
UsageInterval interval(UsageTimeRange range, Timestamp now, const LocalCalendar& calendar);

} // namespace quarry
