#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "QuarryCore/Environment/QuarryEnvironment.h"
#include "QuarryCore/Error/Result.h"
#include "QuarryCore/Monitor/MonitorLaunchAgentRequest.h"
#include "QuarryCore/Monitor/MonitorLaunchAgentResult.h"
#include "QuarryCore/Status/LaunchAgentStatus.h"
#include "QuarryEngine/Schedule/LaunchAgentSpec.h"

namespace quarry {

// Owns the monitor runner's systemd user units (a service and its timer): renders them, reports
// what is installed, writes, removes and repairs them, and tells the user's systemd manager:
// install reloads the units and enables and starts the timer, uninstall stops and disables it
// and reloads, repair reloads, and status asks whether the timer is enabled and active and how
// the last run ended. No property list is written. The units carry the support folder and the
// product's settings in effect at install, never a secret.
class MonitorLaunchAgentController {
public:
    // The user's folders and PATH are the environment's.
    explicit MonitorLaunchAgentController(QuarryEnvironment environment)
        : environment_(std::move(environment)) {}

    // Never throws; every failure comes back as MONITOR_LAUNCH_AGENT_FAILED in the result.
    MonitorLaunchAgentResult apply(const MonitorLaunchAgentRequest& request) const;

    static constexpr std::string_view defaultLabel = "com.quarry.monitor-runner";

    // Trimmed; blank gives the default label; every Unicode scalar outside A-Z, a-z, 0-9 and
    // ".-_" becomes one "-".
    static std::string sanitizedLabel(std::string_view label);
    // Trimmed of white space and line breaks; blank counts as absent.
    static std::optional<std::string> trimmed(const std::optional<std::string>& text);
    // A whole number in plain decimal, anything else with three decimals. Not a number gives 0
    // and values beyond a day either way are held at a day, so every value has a text.
    static std::string formatSeconds(double seconds);

    // The settings of `environment` that a background pass reads too and that its units carry:
    // the services, models and mail authority in effect and the XDG folders, never a secret.
    static std::map<std::string, std::string> carriedSettings(const QuarryEnvironment& environment);
    // Whether the units' Environment= lines for `name` are the runner's own (the support folder
    // and the carried settings), which install and repair write.
    static bool ownsVariable(std::string_view name);

    // The default runner as doctor reports it, in agreement with `status`: not installed, its
    // units unreadable, its program gone, its timer not enabled and active in the user's
    // systemd manager, or current; unknown when the manager gave no answer.
    static LaunchAgentStatus health(const QuarryEnvironment& environment);

    // The agent a request describes, its program path as the request or this process names it.
    static LaunchAgentSpec spec(const MonitorLaunchAgentRequest& request,
                                const QuarryEnvironment& environment);
    // The program path that install and repair write, which systemd must be able to start: the
    // request's made absolute, else this process's own executable, else a search of PATH. The
    // reason (as MONITOR_LAUNCH_AGENT_FAILED) when there is none, or the request's names no
    // executable file.
    static Result<std::string> installableProgram(const std::optional<std::string>& requested,
                                                  const QuarryEnvironment& environment);

    // The agent as its installed file shows it, with the wanted settings filling what the file
    // lacks.
    static MonitorLaunchAgentStatus status(const LaunchAgentSpec& spec);
    // The agent's two systemd units as `print` lists them; the reason (as
    // MONITOR_LAUNCH_AGENT_FAILED) when a value cannot be written in one.
    static Result<std::string> renderUnits(const LaunchAgentSpec& spec);

private:
    QuarryEnvironment environment_;
};

} // namespace quarry
