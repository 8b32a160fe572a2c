/*
 * Reads flat command-line options into the typed values that the monitor commands work with.
 * Enumeration words go through `underscoredWord` first, so "twice-daily" and "TWICE_DAILY" match
 * alike. `monitorSchedule` builds a schedule from nothing, while the override functions and
 * `changedSchedule` first ask `namesASchedule` whether there is anything to change and return none
 * if not. Unknown words come back as none, but an `--adaptive` that contradicts the other options
 * goes to `failUsage`.
 */
#include "cli/Commands/MonitorOptionBuilders.h"

#include <algorithm>
#include <charconv>
#include <clocale>
#include <cstdlib>

#include <locale.h>

#include "QuarryCore/JSON/Enum.h"
#include "QuarryCore/Text/Text.h"
#include "QuarryCore/Time/CurrentTimeZone.h"
#include "QuarryEngine/Schedule/MonitorScheduler.h"
#include "cli/CLIOutput.h"

namespace quarry::MonitorOptionBuilders {

std::string underscoredWord(std::string_view text) {
    std::string word = Text::lowercased(text);
    std::replace(word.begin(), word.end(), '-', '_');
    return word;
}

std::optional<MonitorFilters> monitorFilters(const Options& options) {
    MonitorFilters filters{};
    filters.language = options.value("language");
    // Held apart from the field, which has no absent state: `--tweet-type original` alone must
    // yield filters, while an unknown word must count as no filter, though both leave the field at
    // `original`.
    std::optional<TweetType> tweetType;
    if (auto word = options.value("tweet-type"))
        tweetType = enumFromRaw<TweetType>(underscoredWord(*word));
    filters.tweetType = tweetType.value_or(TweetType::original);
    filters.minLikes = wholeNumber(options.value("min-likes"));
    filters.minReposts = wholeNumber(options.value("min-reposts"));
    filters.minReplies = wholeNumber(options.value("min-replies"));
    filters.minViews = wholeNumber(options.value("min-views"));
    filters.excludeWords = options.listValue("exclude-words");
    if (!filters.language && !tweetType && !filters.minLikes && !filters.minReposts &&
        !filters.minReplies && !filters.minViews && filters.excludeWords.empty())
        return std::nullopt;
    return filters;
}

std::optional<MonitorScheduleKind> parseScheduleKind(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    const std::string word = underscoredWord(*text);
    if (word == "manual") return MonitorScheduleKind::manual;
    // No word selects the hourly kind: "hourly" means every three hours.
    if (word == "hourly") return MonitorScheduleKind::everyThreeHours;
    if (word == "twice_daily" || word == "twice_a_day" || word == "12h")
        return MonitorScheduleKind::twiceDaily;
    if (word == "every_6_hours" || word == "every_six_hours" || word == "6h")
        return MonitorScheduleKind::everySixHours;
    if (word == "every_3_hours" || word == "every_three_hours" || word == "3h")
        return MonitorScheduleKind::everyThreeHours;
    if (word == "daily") return MonitorScheduleKind::daily;
    return std::nullopt;
}

MonitorSchedule monitorSchedule(const Options& options, const std::string& currentZone) {
    MonitorSchedule schedule{};
    // An absent word and an unknown one both end as manual, which the adaptive check below then
    // refuses.
    schedule.kind =
        parseScheduleKind(options.value("schedule")).value_or(MonitorScheduleKind::manual);
    schedule.timezoneIdentifier = options.value("timezone").value_or(currentZone);
    schedule.hour = wholeNumber(options.value("hour"));
    schedule.minute = wholeNumber(options.value("minute"));
    // The flag fills this optional either way, so the dereferences below have a value to read.
    schedule.adaptive = options.flag("adaptive");
    // Asked for, adaptive cadence must be what the scheduler does: it keeps no clock time and
    // a manual monitor never runs by itself.
    if (*schedule.adaptive && (options.value("hour") || options.value("minute")))
        failUsage("--adaptive runs each monitor by what its runs catch, at no set time: leave out "
                  "--hour and --minute, or --adaptive",
                  options);
    if (*schedule.adaptive && schedule.kind == MonitorScheduleKind::manual)
        failUsage("--adaptive needs a --schedule to adapt (every_3_hours, every_6_hours, "
                  "twice_daily or daily)",
                  options);
    return schedule;
}

MonitorSchedule monitorSchedule(const Options& options, const QuarryEnvironment& environment) {
    return monitorSchedule(options, currentTimeZoneIdentifier(environment));
}

namespace {
// One of the schedule's four options has a value, even an unusable one.
bool namesASchedule(const Options& options) {
    // Tests that a value is present, not that it parses, so `--hour abc` still counts as naming a
    // schedule.
    for (const auto key : {"schedule", "timezone", "hour", "minute"})
        if (options.value(key)) return true;
    return options.flag("adaptive");
}
} // namespace

std::optional<MonitorSchedule> changedSchedule(const MonitorSchedule& stored,
                                               const Options& options) {
    if (!namesASchedule(options)) return std::nullopt;
    // A new kind starts afresh and inherits the zone only: a stored daily 07:15 changed with
    // `--schedule twice-daily` loses both its hour and its minute.
    if (options.value("schedule")) return monitorSchedule(options, stored.timezoneIdentifier);
    // From here single fields are changed on a copy: a stored daily 09:00 given `--minute 30`
    // becomes daily 09:30, with kind and zone kept.
    MonitorSchedule schedule = stored;
    if (auto zone = options.value("timezone")) schedule.timezoneIdentifier = *zone;
    if (options.value("hour")) schedule.hour = wholeNumber(options.value("hour"));
    if (options.value("minute")) schedule.minute = wholeNumber(options.value("minute"));
    // A clock time given is kept as given: no cadence moves it.
    if (options.value("hour") || options.value("minute")) schedule.adaptive = false;
    if (options.flag("adaptive")) {
        if (options.value("hour") || options.value("minute"))
            failUsage("--adaptive runs each monitor by what its runs catch, at no set time: "
                      "leave out --hour and --minute, or --adaptive",
                      options);
        // Neither hour nor minute was given if this point is reached, so the clock time asked
        // about is the stored one.
        if (schedule.keepsClockTime() || schedule.kind == MonitorScheduleKind::manual)
            failUsage("--adaptive replaces the monitor's clock time only with a new schedule: "
                      "give --schedule with it (every_3_hours, every_6_hours, twice_daily or "
                      "daily)",
                      options);
        schedule.adaptive = true;
    }
    return schedule;
}

std::optional<MonitorSchedule> monitorScheduleOverride(const Options& options,
                                                       const std::string& currentZone) {
    // Without this test `monitorSchedule` would answer with a manual schedule, and a command that
    // names no schedule option would replace the stored one.
    if (!namesASchedule(options)) return std::nullopt;
    return monitorSchedule(options, currentZone);
}

std::optional<MonitorSchedule> monitorScheduleOverride(const Options& options,
                                                       const QuarryEnvironment& environment) {
    // Tested before the call so that the environment's zone is looked up only when a schedule is
    // built.
    if (!namesASchedule(options)) return std::nullopt;
    return monitorSchedule(options, environment);
}

std::optional<MonitorEmailDelivery> monitorEmailDelivery(const Options& options) {
    const auto word = options.value({"email-delivery", "emailDelivery"});
    if (!word) return std::nullopt;
    // An unknown word gives none, just as a missing option does; the caller cannot tell the two
    // apart from the result.
    return enumFromRaw<MonitorEmailDelivery>(underscoredWord(*word));
}

std::optional<MonitorScheduleAction>
parseMonitorScheduleAction(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    const std::string word = underscoredWord(*text);
    if (word == "list") return MonitorScheduleAction::list;
    if (word == "fire_due" || word == "firedue" || word == "due")
        return MonitorScheduleAction::fireDue;
    return std::nullopt;
}

// None stands for a missing word and for an unknown one. `runMonitorLaunchd` therefore looks at
// the word as well: missing means status, unknown is a usage error.
std::optional<MonitorLaunchAgentAction>
parseMonitorLaunchAgentAction(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    const std::string word = underscoredWord(*text);
    if (word == "print" || word == "render" || word == "plist")
        return MonitorLaunchAgentAction::render;
    if (word == "status") return MonitorLaunchAgentAction::status;
    if (word == "install") return MonitorLaunchAgentAction::install;
    if (word == "uninstall" || word == "remove") return MonitorLaunchAgentAction::uninstall;
    if (word == "repair") return MonitorLaunchAgentAction::repair;
    return std::nullopt;
}

double staggerSeconds(const Options& options) {
    const auto seconds = decimalNumber(options.value("stagger-seconds"));
    // The fallback of 30 is for a missing or unreadable value only; a number that was read, such
    // as -5, goes to the clamp and does not become 30.
    if (!seconds) return 30;
    return MonitorScheduler::clampedStagger(*seconds);
}

// `monitorFilters` does not start from these: given only `--min-likes 10` it leaves the language
// unset instead of "en". The two sets are alternatives and are not merged here.
MonitorFilters defaultFilters() {
    MonitorFilters filters{};
    filters.language = "en";
    filters.tweetType = TweetType::original;
    return filters;
}

} // namespace quarry::MonitorOptionBuilders
