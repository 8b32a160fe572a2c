#include "QuarryEngine/Schedule/SystemdUserUnits.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "QuarryEngine/Platform/QuarryPaths.h"

namespace fs = std::filesystem;

namespace quarry {

namespace {

// A path after "append:" is taken to the end of the line, unquoted: only specifiers need
// escaping, and nothing can stand for a control character.
std::optional<std::string> appendTarget(const std::string& path) {
    const fs::path absolute = fs::absolute(fs::path(path)).lexically_normal();
    std::string out;
    for (unsigned char c : absolute.string()) {
        if (c < 0x20 || c == 0x7f) return std::nullopt;
        if (c == '%') out += '%';
        out += static_cast<char>(c);
    }
    return out;
}

} // namespace

fs::path SystemdUserUnits::userDirectory(const QuarryEnvironment& environment) {
    if (auto config = environment.configHome(); config && config->starts_with('/'))
        return fs::path(*config) / "systemd" / "user";
    return QuarryPaths::homeDirectory(environment) / ".config" / "systemd" / "user";
}

fs::path SystemdUserUnits::servicePath(const std::string& label,
                                       const QuarryEnvironment& environment) {
    return userDirectory(environment) / (label + ".service");
}

fs::path SystemdUserUnits::timerPath(const std::string& label,
                                     const QuarryEnvironment& environment) {
    return userDirectory(environment) / (label + ".timer");
}

std::string SystemdUserUnits::calendarFor(std::int64_t seconds) {
    seconds = std::max<std::int64_t>(seconds, 1);
    if (seconds < 60) return "*:*:0/" + std::to_string(seconds);
    if (seconds < 3600) return "*:0/" + std::to_string(seconds / 60);
    if (seconds == 3600) return "hourly";
    if (seconds < 86400) return "0/" + std::to_string(seconds / 3600) + ":00";
    return "daily";
}

std::int64_t SystemdUserUnits::randomizedDelayFor(std::int64_t seconds) {
    return std::clamp<std::int64_t>(seconds / 4, 1, 180);
}

std::string SystemdUserUnits::enableCommand(const std::string& label) {
    return "systemctl --user enable --now " + label + ".timer";
}

std::string SystemdUserUnits::quotedWord(std::string_view word, bool doubleDollar) {
    std::string out = "\"";
    for (unsigned char c : word) {
        switch (c) {
        case '%':
            out += "%%";
            break;
        case '$':
            out += doubleDollar ? "$$" : "$";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '"':
            out += "\\\"";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\r':
            out += "\\r";
            break;
        default:
            if (c < 0x20 || c == 0x7f) {
                char escaped[5];
                std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
                out += escaped;
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    out += '"';
    return out;
}

std::variant<SystemdUserUnits, std::string>
SystemdUserUnits::render(const MonitorLaunchAgentStatus& agent, const std::string& unitLabel) {
    if (agent.programArguments.empty()) return std::string("the agent has no program to run");
    const auto out = appendTarget(agent.standardOutPath);
    const auto err = appendTarget(agent.standardErrorPath);
    if (!out || !err) return std::string("a log path holds a control character");

    std::string exec;
    for (const auto& argument : agent.programArguments) {
        if (!exec.empty()) exec += ' ';
        exec += quotedWord(argument);
    }
    SystemdUserUnits units;
    units.service = "[Unit]\nDescription=Quarry monitor runner " + unitLabel +
                    "\n\n[Service]\nType=oneshot\nExecStart=" + exec + "\n";
    for (const auto& [name, value] : agent.environment)
        units.service += "Environment=" + quotedWord(name + "=" + value, false) + "\n";
    units.service += "StandardOutput=append:" + *out + "\nStandardError=append:" + *err + "\n";

    // A calendar timer with Persistent= runs a start missed while the machine slept or was off
    // as soon as it is back, which a monotonic timer never does; the random delay keeps many
    // machines (and the two runners) from starting on the same second.
    const std::int64_t interval = std::max<std::int64_t>(agent.startInterval, 1);
    units.timer = "[Unit]\nDescription=Starts the Quarry background runner " + unitLabel +
                  " every " + std::to_string(interval) + " seconds\n\n[Timer]\n";
    if (agent.runAtLoad) units.timer += "OnActiveSec=1s\n";
    units.timer +=
        "OnCalendar=" + calendarFor(interval) +
        "\nPersistent=true\nRandomizedDelaySec=" + std::to_string(randomizedDelayFor(interval)) +
        "s\nUnit=" + unitLabel + ".service\n\n[Install]\nWantedBy=timers.target\n";
    return units;
}

} // namespace quarry
