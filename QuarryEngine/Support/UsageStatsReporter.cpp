#include "QuarryEngine/Support/UsageStatsReporter.h"

#include <algorithm>
#include <map>

#include "QuarryCore/Grok/GrokPreferences.h"
#include "QuarryCore/JSON/CoreJSON.h"
#include "QuarryCore/Usage/MonitorOperatorAnalysis.h"
#include "QuarryCore/Usage/UsageValueEstimator.h"
#include "QuarryEngine/Platform/Files.h"
#include "QuarryEngine/Platform/QuarryPaths.h"

namespace quarry {

XAPIMode UsageStatsReporter::xApiModeFromPreferences(const QuarryEnvironment& environment) {
    auto read =
        Files::read(QuarryPaths::support(environment) / "Settings" / "grok-preferences.json");
    if (!read.ok()) return XAPIMode::disabled;
    auto preferences = CoreJSON::tryDecode<GrokPreferences>(read.bytes);
    return preferences ? preferences->xApiMode : XAPIMode::disabled;
}

UsageStatsReport UsageStatsReporter::report(const Sources& sources, UsageTimeRange timeRange,
                                            Timestamp now) {
    const UsageInterval period = interval(timeRange, now, LocalCalendar::of(sources.environment));
    HarvestStatsReport harvest = sources.harvestStats
                                     ? sources.harvestStats(now, period.start, period.end)
                                     : HarvestStatsReport{};
    std::map<std::string, Monitor> monitorsById;
    if (sources.monitors)
        for (auto& monitor : sources.monitors()) monitorsById.emplace(monitor.id, monitor);
    const XApiToday today = sources.xApiToday ? sources.xApiToday() : XApiToday{};

    std::int64_t posts = 0, strong = 0;
    for (const auto& row : harvest.perMonitor) {
        posts += row.harvestCount;
        strong += row.strongCount;
    }

    std::int64_t billed = 0;
    double xApiUsd = 0, savings = 0;
    bool grokUsed = false;
    if (supportsGrokSavingsEstimate(timeRange)) {
        billed = std::min(posts, today.readsToday);
        xApiUsd = today.estimatedUsdToday;
        const std::int64_t grokPosts = posts - billed;
        savings = static_cast<double>(std::max<std::int64_t>(grokPosts, 0)) *
                  UsageValueEstimator::xApiUsdPerPost;
        grokUsed = grokPosts > 0;
    }
    const XAPIMode mode =
        sources.xApiMode ? sources.xApiMode() : xApiModeFromPreferences(sources.environment);
    const bool usingGrokCLI = mode == XAPIMode::always ? grokUsed : true;

    std::vector<UsageMonitorRow> rows;
    for (const auto& row : harvest.perMonitor) {
        if (row.harvestCount <= 0 && row.searchCallsExecuted <= 0 && row.strongCount <= 0) continue;
        auto monitor = monitorsById.find(row.monitorId);
        const bool known = monitor != monitorsById.end();
        const double value = UsageValueEstimator::estimatedUsd(row.harvestCount);
        rows.push_back(UsageMonitorRow{
            row.monitorId, row.monitorName,
            known && monitor->second.breadth ? *monitor->second.breadth
                                             : MonitorDraftBreadth::balanced,
            MonitorOperatorAnalysis::keywordCount(known ? monitor->second.operators : std::nullopt),
            row.harvestCount, row.strongCount, row.searchCallsExecuted, value,
            UsageValueEstimator::costPerLead(value, row.strongCount)});
    }
    auto before = [](const UsageMonitorRow& a, const UsageMonitorRow& b) {
        if (a.estimatedValueUsd != b.estimatedValueUsd)
            return a.estimatedValueUsd > b.estimatedValueUsd;
        return a.postsScanned > b.postsScanned;
    };
    std::stable_sort(rows.begin(), rows.end(), before);

    return UsageStatsReport{now,
                            timeRange,
                            period.start,
                            now,
                            period.start,
                            posts,
                            strong,
                            harvest.totalSearchCallsExecuted,
                            UsageValueEstimator::estimatedUsd(posts),
                            billed,
                            xApiUsd,
                            savings,
                            usingGrokCLI,
                            std::move(rows),
                            std::string(UsageValueEstimator::standardFooter)};
}

} // namespace quarry
