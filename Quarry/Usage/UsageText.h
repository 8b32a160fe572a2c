#pragma once

#include <cstdint>
#include <string>

#include "QuarryCore/Usage/UsageStatsReport.h"

namespace quarry {

// The usage screen's money: "$%.2f", except that an amount above zero but below a cent reads
// "<$0.01" so that a small real cost never shows as nothing.
std::string moneyText(double usd);
// A count as plain decimal digits, without grouping.
std::string countText(std::int64_t count);
// The savings card's sentence: what the report's posts would cost at X's rate, and how many of
// them went through the user's own X API key when any did.
std::string savingsSentence(const UsageStatsReport& report);
// The savings card shows only for the ranges within today's counters and a saving above 0.001.
bool showsSavingsCard(const UsageStatsReport& report);
// The note that savings are not estimated for the report's range; empty for today's ranges.
std::string savingsRangeNote(const UsageStatsReport& report);

} // namespace quarry
