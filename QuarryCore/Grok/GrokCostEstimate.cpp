/*
 * Estimates daily Grok calls from the live monitors' schedules and words a tip on how to lower
 * them. One pass collects the totals, which then select a driver, and the driver selects the text.
 * Economy mode only adds a closing note; the figures do not change with it.
 */
#include "QuarryCore/Grok/GrokCostEstimate.h"

#include <algorithm>

#include "QuarryCore/Text/Text.h"

namespace quarry {

std::int64_t GrokCostEstimate::callsPerDay(MonitorScheduleKind kind) {
    switch (kind) {
    case MonitorScheduleKind::hourly:
        return 24 * steadyCallsPerRun;
    case MonitorScheduleKind::everyThreeHours:
        return 8 * steadyCallsPerRun;
    case MonitorScheduleKind::everySixHours:
        return 4 * steadyCallsPerRun;
    case MonitorScheduleKind::twiceDaily:
        return 2 * steadyCallsPerRun;
    case MonitorScheduleKind::daily:
        return steadyCallsPerRun;
    case MonitorScheduleKind::manual:
        return 0;
    }
    // Reached only by a value outside the listed kinds. Having no default case lets the compiler
    // warn when a new kind is not handled.
    return 0;
}

GrokCostEstimate GrokCostEstimate::make(const std::vector<Monitor>& monitors, bool economyMode,
                                        std::int64_t catchUpMaxRungs) {
    std::int64_t live = 0, fast = 0, perDay = 0;
    for (const auto& m : monitors) {
        if (!m.live) continue;
        ++live;
        // Only the three-hourly schedule counts as fast.
        if (m.schedule.kind == MonitorScheduleKind::everyThreeHours) ++fast;
        perDay += callsPerDay(m.schedule.kind);
    }
    // The comparison figure counts each live monitor as daily, manual ones too, although those add
    // nothing to perDay.
    const std::int64_t allDaily = steadyCallsPerRun * live;
    std::int64_t savings = 0;
    // The test avoids dividing by zero when nothing is scheduled. Three three-hourly monitors and
    // one daily make 25 runs against 4, so 84 percent. One daily and one manual make 1 against 2,
    // a negative saving that the clamp turns into 0.
    if (perDay >= 1) savings = std::clamp<std::int64_t>((perDay - allDaily) * 100 / perDay, 0, 100);

    // Integer division rounds down: with 5 live monitors the half is 2, so 2 fast ones are no
    // longer few.
    const bool fewFast = fast < live / 2;
    std::string driver;
    // Order matters, as small fleets are taken first: 3 live give catch_up whatever their
    // schedules. With 6 live, 2 fast give monitor_count and 3 give frequency.
    if (live < 4 || (live <= 5 && fewFast))
        driver = "catch_up";
    else if (fewFast)
        driver = "monitor_count";
    else
        driver = "frequency";

    const auto n = [](std::int64_t v) { return std::to_string(v); };
    std::string text;
    if (driver == "catch_up") {
        text = "After downtime, catch-up runs use extra search passes (up to " +
               n(catchUpMaxRungs) + " rungs instead of 1). Steady-state is ~" +
               n(steadyCallsPerRun) +
               " calls per monitor run. Keywords do not add calls \u2014 Grok returns at most 10 "
               "posts per search. Prefer Daily schedules and avoid Run all right after adding "
               "credits.";
    } else if (driver == "monitor_count") {
        text = "Monitor count is your main multiplier \u2014 each live monitor runs on its own "
               "schedule (~" +
               n(steadyCallsPerRun) +
               " Grok calls per run: one search + one relevance pass). Keywords fit in a single "
               "search call (max 10 posts). You have " +
               n(live) + " live monitors (~" + n(perDay) +
               " calls/day). Pausing low-priority monitors or moving them to Daily saves more "
               "than tightening keywords.";
    } else {
        text = "Your biggest lever is schedule, not keywords. Each search returns at most 10 posts "
               "per Grok call \u2014 longer operator strings do not multiply calls. You have " +
               n(live) + " live monitors; " + n(fast) + " run every 3 hours (~" + n(16 * live) +
               " calls/day if all were on that cadence). Switching fast monitors to Daily would "
               "cut Grok calls by roughly " +
               n(savings) + "% (~" + n(perDay) + " \u2192 ~" + n(allDaily) + " calls/day at ~" +
               n(steadyCallsPerRun) + " calls per run).";
    }
    text = Text::trimWhitespaceAndNewlines(text);
    if (economyMode)
        text += "\n\nEconomy mode is on: lighter X searches \u2014 cuts daily Grok usage and token "
                "spend.";

    return {
        live,    perDay,         allDaily, steadyCallsPerRun, catchUpCallsPerRun, std::move(driver),
        savings, std::move(text)};
}

} // namespace quarry
