#pragma once

#include <string>
#include <string_view>

#include "QuarryCore/Monitor/MonitorCreateRequest.h"
#include "QuarryCore/Monitor/MonitorSchedule.h"

// The lines a person reads below a monitor's summary: what it searches and when, and the one
// command line that makes a drafted monitor as drafted.
namespace quarry::MonitorDetailText {

/// As the scheduler fires it: "daily at 09:00 (Europe/Berlin)", "twice_daily at 09:00 and 21:00
/// (UTC)", "every_3_hours (UTC)", "every_3_hours, adaptive", "manual".
std::string schedule(const MonitorSchedule& schedule);
/// The indented name, find, operators and schedule lines, each after a line feed.
std::string details(const std::string& name, const std::string& find,
                    const std::optional<std::string>& operators, const MonitorSchedule& when);
/// `quarryctl monitor create ...` with every word quoted for a POSIX shell.
std::string createCommand(const MonitorCreateRequest& request);
/// `text` as one word of a POSIX shell: as it stands when it holds only safe characters, else in
/// single quotes.
std::string shellWord(std::string_view text);

} // namespace quarry::MonitorDetailText
