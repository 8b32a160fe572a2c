/*
 * Words a usage report's figures as English text, with each amount going through moneyText so that
 * they round alike.
 */
#include "Quarry/Usage/UsageText.h"

#include <cstdio>

namespace quarry {

std::string moneyText(double usd) {
    // Two decimals would turn 0.004 into "$0.00"; an exact zero still reads that way.
    if (usd > 0 && usd < 0.01) return "<$0.01";
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "$%.2f", usd);
    return buffer;
}

std::string countText(std::int64_t count) {
    return std::to_string(count);
}

std::string savingsSentence(const UsageStatsReport& report) {
    const auto value = moneyText(report.estimatedValueUsd);
    // With no billed posts the API key goes unmentioned.
    if (report.xApiPostsBilled < 1)
        return "You'd pay " + value +
               " at X's direct search rate \u2014 covered by your Grok access.";
    return "You'd pay " + value + " at X's rate. " + countText(report.xApiPostsBilled) +
           (report.xApiPostsBilled == 1 ? " post" : " posts") + " went through your X API key (" +
           moneyText(report.xApiEstimatedUsd) + ").";
}

bool showsSavingsCard(const UsageStatsReport& report) {
    // Compares the unrounded saving: 0.002 shows the card, and moneyText words it as "<$0.01".
    return supportsGrokSavingsEstimate(report.timeRange) && report.grokSavingsUsd > 0.001;
}

std::string savingsRangeNote(const UsageStatsReport& report) {
    if (supportsGrokSavingsEstimate(report.timeRange)) return {};
    return "Grok CLI savings are shown for Today and Last 24h only \u2014 X API counters reset "
           "daily.";
}

} // namespace quarry
