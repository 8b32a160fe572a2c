// `monitor launchd`: the monitor runner's systemd user units shown, reported, installed,
// removed or repaired.
#include <filesystem>
#include <optional>
#include <string>

#include "QuarryCore/Monitor/MonitorLaunchAgentRequest.h"
#include "QuarryEngine/Backend/QuarryBackend.h"
#include "QuarryEngine/Platform/Files.h"
#include "QuarryEngine/Schedule/MonitorLaunchAgentController.h"
#include "cli/CLIOutput.h"
#include "cli/Commands/MonitorCommands.h"
#include "cli/Commands/MonitorOptionBuilders.h"

namespace quarry {

int MonitorCommands::runMonitorLaunchd(const Words& words, const QuarryBackend& backend) {
    namespace opts = MonitorOptionBuilders;
    const Options options(words);
    // No word reports the status; a word that names no action is a mistake, not a status.
    const auto word = options.positionalOr("action");
    const auto parsed = opts::parseMonitorLaunchAgentAction(word);
    if (word && !parsed)
        failUsage("usage: quarryctl monitor launchd print|status|install|uninstall|repair [--json]",
                  options);
    const auto action = parsed.value_or(MonitorLaunchAgentAction::status);
    MonitorLaunchAgentRequest request{};
    request.action = action;
    request.label =
        options.value("label").value_or(std::string(MonitorLaunchAgentController::defaultLabel));
    auto interval = opts::wholeNumber(options.value("interval-seconds"));
    if (!interval) interval = opts::wholeNumber(options.value("interval"));
    request.intervalSeconds = interval.value_or(300);
    request.qryPath = options.value("qry-path");
    request.quarryHome = options.value("quarry-home");
    request.launchAgentsDirectory = options.value("launch-agents-dir");
    request.logDirectory = options.value("log-dir");
    request.model = grokModel(options);
    request.fresh = !options.flag("resume");
    request.staggerSeconds = opts::staggerSeconds(options);

    const auto result = MonitorLaunchAgentController(backend.environment()).apply(request);
    // The engine's message stays the plain line that callers read; what systemd was asked and
    // said goes on a line of its own to standard error.
    if (result.systemd) CLIOutput::errorLine(*result.systemd);
    // Where a repair rewrote the units is said apart.
    if (action == MonitorLaunchAgentAction::repair && result.success && result.plist) {
        const auto& label = result.status.label;
        CLIOutput::errorLine("systemd user units " + label + ".service and " + label +
                             ".timer in " +
                             std::filesystem::path(result.status.plistPath).parent_path().string());
    }
    if (options.json())
        CLIOutput::json(CoreJSON::string(result));
    else if (action == MonitorLaunchAgentAction::render) {
        // The runner is its two systemd units: they are what print shows.
        if (!result.plist) {
            CLIOutput::failure("MONITOR_LAUNCH_AGENT_FAILED", result.message);
            return 1;
        }
        CLIOutput::line(*result.plist);
    } else if (!result.success) {
        // A failure is said on standard error, with the path in its way or the unit it was about.
        const auto unit = std::filesystem::path(result.status.plistPath);
        // A timer systemd does not run is started by the command the error names.
        std::optional<std::string> fix;
        if (result.error && result.error->fixCommand)
            fix = "start it in a session with a systemd user manager: `" +
                  *result.error->fixCommand +
                  "` (for a user who is not logged in, after `loginctl enable-linger`)";
        CLIOutput::failure(
            result.error ? result.error->code : "MONITOR_LAUNCH_AGENT_FAILED",
            result.message + " (" +
                Files::folderProblem(unit.parent_path()).value_or("unit: " + unit.string()) + ")",
            fix);
    } else {
        std::string text = result.message + "\nunit: " + result.status.plistPath +
                           "\ninstalled: " + (result.status.installed ? "true" : "false");
        const auto& status = result.status;
        if (status.timerEnabled || status.timerActive)
            text += "\ntimer: " + status.timerEnabled.value_or("unknown") + ", " +
                    status.timerActive.value_or("unknown");
        if (status.lastResult) text += "\nlast run: " + *status.lastResult;
        CLIOutput::line(text);
    }
    return result.success ? 0 : 1;
}

} // namespace quarry
