/*
 * Builds the usage report in one pass: stored runs of the period are tallied per monitor, then
 * runs known only from audit files are added, and the sums become rows, rates and daily
 * projections. The stored runs must be walked first, because the ids gathered there keep the audit
 * pass from counting a run twice. Both passes write into the same tallies and totals.
 */
#include "QuarryEngine/Harvest/HarvestStatsReporter.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <set>
#include <system_error>

#include <boost/json.hpp>

#include "QuarryCore/Monitor/RetrievalClusterPlanner.h"
#include "QuarryCore/Time/LocalCalendar.h"
#include "QuarryEngine/Grok/GrokHealth.h"
#include "QuarryEngine/Harvest/StaleJudgeSessionGC.h"
#include "QuarryEngine/Platform/Files.h"
#include "QuarryEngine/Platform/QuarryPaths.h"
#include "QuarryEngine/Store/LeadStore.h"

namespace quarry {

namespace {

constexpr double clusterThreshold = 0.7;
constexpr double overlapThreshold = 0.5;

// File times run on a clock of their own; to_sys moves them to the system clock, so that they
// compare with the period's bounds. An unreadable time gives nothing, and the caller skips the
// file.
std::optional<Timestamp> modificationTime(const std::filesystem::directory_entry& entry) {
    std::error_code ec;
    auto written = entry.last_write_time(ec);
    if (ec) return std::nullopt;
    auto system = std::chrono::file_clock::to_sys(written);
    return Timestamp(std::chrono::time_point_cast<Timestamp::Duration>(system));
}

// A quotient cut towards zero, kept within the integer range.
std::int64_t wholePart(double value) {
    if (std::isnan(value)) return 0;
    // The largest 64-bit integer has no exact double and rounds up to 2^63, so `>=` also catches
    // the first value that the cast below could not hold.
    constexpr double top = static_cast<double>(std::numeric_limits<std::int64_t>::max());
    if (value >= top) return std::numeric_limits<std::int64_t>::max();
    if (value <= -top) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(std::trunc(value));
}

} // namespace

// The end is exclusive, so a run that finished exactly at midnight belongs to the day beginning
// then and is not counted in both.
bool HarvestStatsReporter::runInPeriod(const MonitorRun& run, Timestamp start, Timestamp end) {
    Timestamp at = run.finishedAt.value_or(run.startedAt);
    return start <= at && at < end;
}

// `hwmHeld` and `searchCalls` stay untouched: audits with a non-empty receipt are skipped, and the
// others add only runs and judged posts.
void HarvestStatsReporter::supplementFromAudits(const std::filesystem::path& auditFolder,
                                                Timestamp periodStart, Timestamp periodEnd,
                                                const std::set<std::string>& storedRunIds,
                                                std::map<std::string, Tally>& perMonitor,
                                                std::int64_t& totalRuns,
                                                [[maybe_unused]] std::int64_t& hwmHeld,
                                                [[maybe_unused]] std::int64_t& searchCalls) {
    std::error_code ec;
    std::filesystem::directory_iterator it(auditFolder, ec);
    if (ec) return;
    for (const auto end = std::filesystem::directory_iterator(); it != end; it.increment(ec)) {
        if (ec) break;
        if (it->path().extension() != ".json") continue;
        auto modified = modificationTime(*it);
        // The file's modification time stands in for the run's finish, within the same half-open
        // period as stored runs.
        if (!modified || !(periodStart <= *modified && *modified < periodEnd)) continue;
        auto file = Files::read(it->path());
        if (!file.ok()) continue;
        boost::system::error_code parseError;
        auto value = boost::json::parse(file.bytes, parseError);
        if (parseError || !value.is_object()) continue;
        const auto& audit = value.get_object();
        const auto* monitorId = audit.if_contains("monitorId");
        if (!monitorId || !monitorId->is_string()) continue;
        // A run with a receipt is counted from its store record.
        if (const auto* harvest = audit.if_contains("harvest");
            harvest && harvest->is_object() && !harvest->get_object().empty())
            continue;
        // A run the store holds is counted from its record, receipt or not.
        const auto* runId = audit.if_contains("runId");
        const std::string id = runId && runId->is_string() ? std::string(runId->get_string())
                                                           : it->path().stem().string();
        if (storedRunIds.contains(id)) continue;
        // Counted before the decisions are looked at, so an audit with missing or malformed
        // decisions still adds a run, only without posts.
        ++totalRuns;
        // A monitor the store does not hold gets a tally here as well; report makes rows for
        // stored monitors only, so such a run shows in the total alone.
        Tally& tally = perMonitor[std::string(monitorId->get_string())];
        ++tally.runs;
        const auto* decisions = audit.if_contains("decisions");
        if (!decisions || !decisions->is_array()) continue;
        const auto& list = decisions->get_array();
        // One entry that is not an object discards the whole list, so that a damaged audit does
        // not add a partial count.
        if (!std::all_of(list.begin(), list.end(), [](const auto& d) { return d.is_object(); }))
            continue;
        for (const auto& d : list) {
            const auto* judgment = d.get_object().if_contains("judgment");
            const bool isString = judgment && judgment->is_string();
            // A missing or non-text judgment counts as harvested too. Three decisions judged
            // "strong", nothing and "unverifiable" give harvest 2 and strong 1.
            if (!isString || judgment->get_string() != "unverifiable") ++tally.harvest;
            if (isString && judgment->get_string() == "strong") ++tally.strong;
        }
    }
}

HarvestStatsReport HarvestStatsReporter::report(LeadStore& store, GrokHealth& grokHealth,
                                                const QuarryEnvironment& environment, Timestamp now,
                                                std::optional<Timestamp> periodStart,
                                                std::optional<Timestamp> periodEnd,
                                                bool removeStaleJudgeSessions) {
    // Needed even when the caller gives a period: the agent turns are projected from the start of
    // today in any case.
    const Timestamp dayStart = LocalCalendar::of(environment).startOfDay(now);
    const Timestamp start = periodStart.value_or(dayStart);
    // The end is exclusive, so the added second lets a run that finished at `now` itself count.
    const Timestamp end = periodEnd.value_or(now + std::chrono::seconds(1));

    const std::int64_t removed =
        removeStaleJudgeSessions
            ? StaleJudgeSessionGC::run(QuarryPaths::grokSessions(environment), now)
            : 0;

    // Read where they lie where the database allows: the app's Usage screen asks for this as
    // the window starts, over a store of any size.
    const std::vector<Monitor> monitors = store.storedMonitors();
    const std::vector<MonitorRun> runs = store.storedRuns(std::nullopt);
    const auto runsOf = [&](const std::string& monitorId) {
        std::vector<MonitorRun> out;
        for (const auto& run : runs)
            if (run.monitorId == monitorId) out.push_back(run);
        return out;
    };
    const auto clusters = RetrievalClusterPlanner::clusters(monitors, clusterThreshold);
    std::map<std::string, std::string> clusterOf;
    for (const auto& cluster : clusters)
        for (const auto& id : cluster.monitorIds) clusterOf[id] = cluster.id;

    std::map<std::string, Tally> perMonitor;
    for (const auto& m : monitors) perMonitor[m.id];
    std::int64_t totalRuns = 0, hwmHeld = 0, searchCalls = 0;
    std::set<std::string> storedRunIds;
    for (const auto& m : monitors) {
        for (const auto& run : runsOf(m.id)) {
            // Noted before the period test: a run whose record lies outside the period must not
            // come back through an audit file modified inside it.
            storedRunIds.insert(run.id);
            if (!runInPeriod(run, start, end)) continue;
            ++totalRuns;
            Tally& tally = perMonitor[m.id];
            ++tally.runs;
            // Without a receipt the run counts as a run but adds no searches and no posts.
            if (!run.harvestReceipt) continue;
            const auto& receipt = *run.harvestReceipt;
            if (receipt.hwmHeld) {
                ++tally.hwmHeld;
                ++hwmHeld;
            }
            tally.searchCalls += receipt.searchCallsExecuted;
            searchCalls += receipt.searchCallsExecuted;
            tally.strong += receipt.strongCount;
            tally.harvest += receipt.harvestCount;
        }
    }
    supplementFromAudits(QuarryPaths::runAudits(environment), start, end, storedRunIds, perMonitor,
                         totalRuns, hwmHeld, searchCalls);

    const auto snapshot = grokHealth.currentSnapshot();
    const std::int64_t agentTurns = std::max(snapshot.callsToday, snapshot.agentTurnsToday);

    // Today's counts are scaled by the part of today that has passed; another period's search
    // calls are already what that period did. The agent turns are always today's.
    const double elapsed = now.secondsSince(dayStart);
    // The floor of one second avoids a division by zero right at the start of the day. With 21600
    // s gone, `days` is 0.25, so 10 searches project to 40.
    const double days = elapsed >= 1 ? elapsed / 86400 : 1.0 / 86400;
    const double searchDays = start == dayStart ? days : 1.0;

    std::vector<HarvestMonitorStats> rows;
    for (const auto& m : monitors) {
        // Finds the zero tally made above when the monitor had no run in the period, so quiet
        // monitors still get a row.
        const Tally& t = perMonitor[m.id];
        auto cluster = clusterOf.find(m.id);
        // Values go in by position and several neighbours are plain counts, so swapping two of
        // them would still compile.
        rows.push_back(HarvestMonitorStats{
            m.id, m.name, t.runs, t.hwmHeld, t.searchCalls,
            t.runs > 0 ? static_cast<double>(t.searchCalls) / static_cast<double>(t.runs) : 0.0,
            t.strong, t.harvest, cluster == clusterOf.end() ? "solo" : cluster->second});
    }
    // Costliest monitors first; the stable sort keeps those with equal search calls in the store's
    // order.
    std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) {
        return a.searchCallsExecuted > b.searchCallsExecuted;
    });

    // The held rate divides by all counted runs, audit-only ones included, although those cannot
    // add to `hwmHeld`. With 2 held out of 8 runs it is 0.25.
    return HarvestStatsReport{
        now,
        start,
        totalRuns,
        hwmHeld,
        totalRuns >= 1 ? static_cast<double>(hwmHeld) / static_cast<double>(totalRuns) : 0.0,
        searchCalls,
        agentTurns,
        wholePart(static_cast<double>(searchCalls) / searchDays),
        wholePart(static_cast<double>(agentTurns) / days),
        std::move(rows),
        RetrievalClusterPlanner::overlapMatrix(monitors, overlapThreshold),
        static_cast<std::int64_t>(clusters.size()),
        removed};
}

} // namespace quarry
