#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "QuarryCore/Environment/QuarryEnvironment.h"
#include "QuarryCore/Monitor/MonitorLaunchAgentStatus.h"

namespace quarry {

// systemd's part of launchd on Linux: a user service that runs the agent's program once, and a
// calendar timer that starts it at load (when the agent runs at load) and then every interval,
// catching up a start missed while the machine slept. The
// same arguments, environment and log files as the property list. The service skips a start
// when its program is gone (the package was removed), so that units left behind fail quietly.
struct SystemdUserUnits {
    std::string service;
    std::string timer;

    // The folder systemd reads user units from: $XDG_CONFIG_HOME/systemd/user when that is an
    // absolute path, else ~/.config/systemd/user.
    static std::filesystem::path userDirectory(const QuarryEnvironment& environment);
    static std::filesystem::path servicePath(const std::string& label,
                                             const QuarryEnvironment& environment);
    static std::filesystem::path timerPath(const std::string& label,
                                           const QuarryEnvironment& environment);

    // The two unit files of an agent, named after `unitLabel` (a sanitised label); the error
    // text when a value cannot be written into one (a log path with a control character).
    static std::variant<SystemdUserUnits, std::string> render(const MonitorLaunchAgentStatus& agent,
                                                              const std::string& unitLabel);

    // One word of a command line, quoted so that systemd reads it back verbatim: "%" and "$"
    // doubled, backslash, quote and control characters escaped.
    // In an environment assignment "$" has no meaning and stays single.
    static std::string quotedWord(std::string_view word, bool doubleDollar = true);
    // The OnCalendar= expression of a start every `seconds`: "*:0/15" for 900, "hourly" for
    // 3600, "0/6:00" for six hours; whole minutes and hours are kept, a day or more is daily.
    static std::string calendarFor(std::int64_t seconds);
    // RandomizedDelaySec= for that interval: a quarter of it, at most three minutes.
    static std::int64_t randomizedDelayFor(std::int64_t seconds);
    // Both files as `print` shows them, each after a comment line naming its path in `folder`.
    std::string listing(const std::filesystem::path& folder, const std::string& unitLabel) const;

    // The service's ExecStart=, ConditionFileIsExecutable= and Environment= lines for `agent`;
    // the error text when its program cannot be named in a condition.
    struct ServiceLines {
        std::string execStart;
        std::optional<std::string> condition;
        std::vector<std::string> environment;
    };
    static std::variant<ServiceLines, std::string>
    serviceLines(const MonitorLaunchAgentStatus& agent);
    // `installed` (a service unit's text) with only the lines `lines` stands for changed:
    // ExecStart= and ConditionFileIsExecutable= replaced (the condition added to [Unit] when
    // missing), and the assignments of Environment= lines whose names `owned` accepts replaced
    // by `lines.environment`, where the first of them stood. Every other line stays as it is.
    static std::string withServiceLines(std::string_view installed, const ServiceLines& lines,
                                        bool (*owned)(std::string_view name));

    // The command that starts the timer, for the user to run.
    static std::string enableCommand(const std::string& label);

    // What an installed pair of units says of the agent; none when the service is missing or
    // names no program. Entries the files lack stay empty.
    struct Installed {
        std::vector<std::string> programArguments;
        std::map<std::string, std::string> environment;
        std::optional<std::string> standardOutPath;
        std::optional<std::string> standardErrorPath;
        std::optional<std::int64_t> intervalSeconds;
        bool runAtLoad = false;
    };
    static std::optional<Installed> read(const std::filesystem::path& service,
                                         const std::filesystem::path& timer);
    // The words of an ExecStart= value as systemd reads them: quotes and escapes undone, "%%"
    // and "$$" made single; none when a quote is left open.
    static std::optional<std::vector<std::string>> commandWords(std::string_view value,
                                                                bool dollarsDoubled = true);
};

} // namespace quarry
