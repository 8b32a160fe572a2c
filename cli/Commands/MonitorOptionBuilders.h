#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "QuarryCore/Environment/QuarryEnvironment.h"
#include "QuarryCore/Monitor/MonitorEmailDelivery.h"
#include "QuarryCore/Monitor/MonitorFilters.h"
#include "QuarryCore/Monitor/MonitorLaunchAgentAction.h"
#include "QuarryCore/Monitor/MonitorSchedule.h"
#include "QuarryCore/Monitor/MonitorScheduleAction.h"
#include "cli/CommandWords.h"
#include "cli/Options.h"

namespace quarry {

// How the monitor commands read a monitor's filters, schedule, e-mail delivery and their other
// words from flat options. Pure: nothing printed, nothing fails; an unusable option counts as
// absent, and what absence means is the command's rule.
namespace MonitorOptionBuilders {

/// Lower-cased with every "-" read as "_", not trimmed: the form enumeration words are matched in.
std::string underscoredWord(std::string_view text);

using CommandWords::decimalNumber;
using CommandWords::wholeNumber;

/// The filters of "language", "tweet-type", "min-likes", "min-reposts", "min-replies",
/// "min-views" and "exclude-words"; none when not one of them is usable.
std::optional<MonitorFilters> monitorFilters(const Options& options);

/// The kind a schedule word names; "hourly" is every three hours, so no word gives `hourly`.
std::optional<MonitorScheduleKind> parseScheduleKind(const std::optional<std::string>& text);

/// A whole schedule from "schedule", "timezone", "hour", "minute" and "adaptive": manual unless a
/// kind is named, `currentZone` unless a time zone is given, adaptive only when asked for (then
/// with neither hour nor minute, and a kind that runs by itself: else a usage error), no
/// interval overrides.
MonitorSchedule monitorSchedule(const Options& options, const std::string& currentZone);
/// The same in the zone the environment names.
MonitorSchedule monitorSchedule(const Options& options, const QuarryEnvironment& environment);

/// `monitorSchedule` as soon as one of its options is given (even an unusable value);
/// else none, so that a stored schedule stays.
std::optional<MonitorSchedule> monitorScheduleOverride(const Options& options,
                                                       const std::string& currentZone);
std::optional<MonitorSchedule> monitorScheduleOverride(const Options& options,
                                                       const QuarryEnvironment& environment);

/// The stored schedule with what the options change: a whole new one with "schedule" (in the
/// stored zone unless "timezone" is given), else the stored one with the given zone, hour or
/// minute (a clock time, so no longer adaptive) or made adaptive (a usage error for a schedule
/// that keeps a clock time or never runs by itself); none when no option names a schedule.
std::optional<MonitorSchedule> changedSchedule(const MonitorSchedule& stored,
                                               const Options& options);

/// "email-delivery", else "emailDelivery": digest, instant or off; else none.
std::optional<MonitorEmailDelivery> monitorEmailDelivery(const Options& options);

/// The action of `monitor schedule`: "list", or "fire_due", "firedue" and "due" for firing.
std::optional<MonitorScheduleAction>
parseMonitorScheduleAction(const std::optional<std::string>& text);

/// The action of `monitor launchd`: "print", "render" and "plist" render; "remove" uninstalls.
std::optional<MonitorLaunchAgentAction>
parseMonitorLaunchAgentAction(const std::optional<std::string>& text);

/// The delay between the monitors of one fire-due pass from "stagger-seconds": 30 when absent or
/// not a number; not-a-number or negative values give 0, and infinite ones or those above a day
/// give a day, so that no run-time sum can overflow.
double staggerSeconds(const Options& options);

/// The filters a new monitor gets when no filter option is usable: English original posts.
MonitorFilters defaultFilters();

} // namespace MonitorOptionBuilders

} // namespace quarry
